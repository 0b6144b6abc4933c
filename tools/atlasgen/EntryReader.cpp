#include "tools/atlasgen/EntryReader.h"

#include "content/AtlasError.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

int toNumber(const QString &value, const QString &key, const QString &where)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < 0) {
        throw AtlasError(u"%1: \"%2\" is not a number: %3"_s.arg(where, key, value));
    }
    return number;
}

QString unquoted(const QString &value)
{
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

// Descriptions are wrapped in the source for editing; the stored text is one line.
QString joinedLines(const QStringList &lines)
{
    QStringList words;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            words.append(trimmed);
        }
    }
    return words.join(u' ');
}

QString fragment(const QStringList &lines)
{
    return lines.join(u'\n').trimmed();
}

} // namespace

AtlasEntry EntryReader::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AtlasError(u"%1: cannot read: %2"_s.arg(path, file.errorString()));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        throw AtlasError(u"%1: not valid UTF-8"_s.arg(path));
    }
    return parse(text, path);
}

AtlasEntry EntryReader::parse(const QString &text, const QString &sourceName)
{
    AtlasEntry entry;
    entry.sourceFile = sourceName;
    QString block;
    QStringList opis;
    QStringList page;
    QStringList answer;
    bool seenId = false;

    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        const QString where = u"%1:%2"_s.arg(sourceName).arg(i + 1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            block = trimmed.mid(1, trimmed.size() - 2);
            if (block != "opis"_L1 && block != "page"_L1 && block != "answer"_L1) {
                throw AtlasError(u"%1: unknown block [%2]"_s.arg(where, block));
            }
            continue;
        }
        if (block == "opis"_L1) {
            opis.append(line);
            continue;
        }
        if (block == "page"_L1) {
            page.append(line);
            continue;
        }
        if (block == "answer"_L1) {
            answer.append(line);
            continue;
        }
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0) {
            throw AtlasError(u"%1: expected \"key: value\""_s.arg(where));
        }
        const QString key = line.left(colon).trimmed();
        const QString value = unquoted(line.mid(colon + 1).trimmed());
        if (key == "Ni"_L1) {
            entry.id = toNumber(value, key, where);
            seenId = true;
        } else if (key == "names"_L1) {
            entry.names = value;
        } else if (key == "files"_L1) {
            entry.files = value;
        } else if (key == "group"_L1) {
            entry.group = value;
        } else if (key == "figure"_L1) {
            entry.figure = toNumber(value, key, where);
        } else if (key == "section"_L1) {
            entry.section = toNumber(value, key, where);
        } else if (key == "magnification"_L1) {
            entry.magnification = value;
        } else {
            throw AtlasError(u"%1: unknown key \"%2\""_s.arg(where, key));
        }
    }

    entry.opis = joinedLines(opis);
    entry.page = fragment(page);
    entry.answer = fragment(answer);

    if (!seenId) {
        throw AtlasError(u"%1: no \"Ni\""_s.arg(sourceName));
    }
    if (entry.names.isEmpty() || entry.files.isEmpty()) {
        throw AtlasError(u"%1: \"names\" and \"files\" are required"_s.arg(sourceName));
    }
    if (entry.id != 0 && entry.opis.isEmpty()) {
        throw AtlasError(u"%1: empty [opis]"_s.arg(sourceName));
    }
    if (entry.files.contains(u'/') || entry.files.startsWith(u'\\') || entry.files.contains(u':')) {
        throw AtlasError(u"%1: \"files\" must be a relative path with backslashes"_s.arg(sourceName));
    }
    if ((entry.figure == 0) != (entry.section == 0)) {
        throw AtlasError(u"%1: a figure needs both \"figure\" and \"section\""_s.arg(sourceName));
    }
    return entry;
}

} // namespace tevrolan
