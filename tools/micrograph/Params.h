#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace tevrolan {

// The key=value settings of one figure line. Lengths are in micrometres of the specimen, so that a texture keeps
// its physical size whatever the magnification.
class Params final
{
public:
    Params() = default;
    explicit Params(QHash<QString, QString> values) : m_values(std::move(values)) {}

    bool has(const QString &key) const { return m_values.contains(key); }
    double number(const QString &key, double fallback) const;
    QString text(const QString &key, const QString &fallback = {}) const { return m_values.value(key, fallback); }
    void set(const QString &key, const QString &value) { m_values.insert(key, value); }
    const QHash<QString, QString> &values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};

} // namespace tevrolan
