#pragma once

#include <QString>

namespace tevrolan::Credits {

// The About box's texts, kept in one place.
inline const QString applicationName = QStringLiteral("Тевролан ");
inline const QString makerShortName = QStringLiteral("Команда Тевролан");
inline const QString authors = QStringLiteral("Разработчики проекта «Тевролан»");

// Two lines joined by CR LF: the maker and year, then the authors.
inline QString otherText()
{
    return makerShortName + QStringLiteral(", 2008г") + QStringLiteral("\r\n") + authors;
}

} // namespace tevrolan::Credits
