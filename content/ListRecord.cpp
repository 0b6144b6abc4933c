#include "content/ListRecord.h"

#include "content/AtlasError.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

QString documentPathOf(const ListRows &rows, const ListRecord *record)
{
    if (!rows.hasFiles) {
        throw DatabaseError(u"Поле 'files' не найдено"_s);
    }
    if (record == nullptr || !record->files || record->files->isNull()) {
        throw ConversionError(u"Невозможно преобразовать пустое значение в текст"_s);
    }
    return record->files->toString();
}

} // namespace tevrolan
