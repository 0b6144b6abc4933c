#include "JetTableDumper.h"

#include "DumpFailure.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <sys/stat.h>

namespace tevrolan {

using namespace jetprotocol;

namespace {

constexpr std::size_t headerLength = 0x18;
constexpr std::array<unsigned char, 4> pageZeroStart = {0x00, 0x01, 0x00, 0x00};
constexpr std::string_view jetSignature{"Standard Jet DB\0", 16};
constexpr std::string_view aceSignature{"Standard ACE DB\0", 16};
constexpr int rowOffsetMask = 0x1fff;
// Memo and OLE values start with a 12-byte reference: length and flags, then
// the page and row of the data when it is not stored inline.
constexpr int longValueHeader = MDB_MEMO_OVERHEAD;
// mdb_ole_read() copies a whole chunk into the bound buffer.
constexpr std::size_t oleBufferSize = MDB_BIND_SIZE * 64;

[[noreturn]] void fail(FailureCode code, std::string detail)
{
    throw DumpFailure{code, std::move(detail)};
}

void requireSize(const MdbColumn &column, const MdbField &field, int size)
{
    if (field.siz < size) {
        fail(FailureCode::Damaged, "value of column " + std::string(column.name) + " is " + std::to_string(field.siz) +
                                       " bytes, expected " + std::to_string(size));
    }
}

ColumnType columnType(int mdbType)
{
    switch (mdbType) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return ColumnType::Integer;
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return ColumnType::Real;
    case MDB_MONEY:
    case MDB_NUMERIC:
        return ColumnType::Numeric;
    case MDB_DATETIME:
    case MDB_TEXT:
    case MDB_MEMO:
    case MDB_REPID:
        return ColumnType::Text;
    default:
        return ColumnType::Blob;
    }
}

// Jet 3 stores text in the code page of the machine that wrote it and records
// that page in the header. Files from Russian Windows without a usable record
// are far likelier than Western ones here, hence the fallback.
std::string jet3Charset(unsigned codePage)
{
    static constexpr std::array<unsigned, 14> windowsPages = {874,  932,  936,  949,  950,  1250, 1251,
                                                              1252, 1253, 1254, 1255, 1256, 1257, 1258};
    std::string name = "CP1251";
    if (std::find(windowsPages.begin(), windowsPages.end(), codePage) != windowsPages.end()) {
        const std::string candidate = "CP" + std::to_string(codePage);
        const iconv_t probe = iconv_open("UTF-8", candidate.c_str());
        if (probe != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(probe);
            name = candidate;
        }
    }
    return name;
}

} // namespace

JetTableDumper::JetTableDumper(std::string path, std::string table, FrameWriter &out)
    : m_path(std::move(path)), m_table(std::move(table)), m_out(out)
{}

JetTableDumper::~JetTableDumper()
{
    if (m_tableDef) {
        mdb_free_tabledef(m_tableDef);
    }
    if (m_mdb) {
        mdb_close(m_mdb);
    }
}

void JetTableDumper::run()
{
    checkHeader();
    open();
    MdbCatalogEntry *entry = findTable();
    m_tableDef = mdb_read_table(entry);
    if (!m_tableDef || !mdb_read_columns(m_tableDef)) {
        fail(FailureCode::Damaged, "cannot read the definition of table " + m_table);
    }
    sendColumns();

    mdb_rewind_table(m_tableDef);
    std::uint32_t rowCount = 0;
    while (mdb_fetch_row(m_tableDef)) {
        sendRow();
        ++rowCount;
    }
    // libmdb ends a scan quietly at a page it cannot read, so a cut-off file
    // shows up only as missing rows.
    if (rowCount != m_tableDef->num_rows) {
        fail(FailureCode::Damaged,
             "read " + std::to_string(rowCount) + " rows, the table records " + std::to_string(m_tableDef->num_rows));
    }
    m_out.writeEnd(rowCount);
}

void JetTableDumper::checkHeader() const
{
    std::FILE *file = std::fopen(m_path.c_str(), "rb");
    if (!file) {
        fail(FailureCode::CannotOpen, std::strerror(errno));
    }
    std::array<unsigned char, headerLength> header{};
    const std::size_t got = std::fread(header.data(), 1, header.size(), file);
    std::fclose(file);
    if (got != header.size() || !std::equal(pageZeroStart.begin(), pageZeroStart.end(), header.begin())) {
        fail(FailureCode::NotJet, "no Jet signature");
    }
    const std::string_view signature(reinterpret_cast<const char *>(header.data()) + 4, jetSignature.size());
    const unsigned version = header[0x14] | header[0x15] << 8 | header[0x16] << 16 | unsigned(header[0x17]) << 24;
    if (signature == aceSignature || (signature == jetSignature && version >= MDB_VER_ACCDB_2007)) {
        fail(FailureCode::Unsupported, "Access 2007 or later format, version " + std::to_string(version));
    }
    if (signature != jetSignature) {
        fail(FailureCode::NotJet, "no Jet signature");
    }
    struct stat info
    {
    };
    if (::stat(m_path.c_str(), &info) != 0) {
        fail(FailureCode::CannotOpen, std::strerror(errno));
    }
    const off_t pageSize = version == MDB_VER_JET3 ? 2048 : 4096;
    if (info.st_size < 2 * pageSize || info.st_size % pageSize != 0) {
        fail(FailureCode::Damaged, "file size " + std::to_string(info.st_size) + " is not a whole number of " +
                                       std::to_string(pageSize) + "-byte pages");
    }
}

void JetTableDumper::open()
{
    m_mdb = mdb_open(m_path.c_str(), MDB_NOFLAGS);
    if (!m_mdb) {
        fail(FailureCode::Damaged, "libmdb cannot open the file");
    }
    if (IS_JET3(m_mdb)) {
        chooseJet3Charset();
    }
    if (!mdb_read_catalog(m_mdb, MDB_ANY)) {
        fail(FailureCode::Damaged, "cannot read the catalog");
    }
    checkCatalog();
}

void JetTableDumper::checkCatalog() const
{
    // A file cut at a page boundary reads as a shorter catalog, which would
    // pass for "no such table". MSysObjects holds one row per catalog entry.
    MdbCatalogEntry *objects = nullptr;
    for (unsigned i = 0; i < m_mdb->num_catalog && !objects; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(m_mdb->catalog, i));
        if (std::strcmp(entry->object_name, "MSysObjects") == 0) {
            objects = entry;
        }
    }
    if (!objects) {
        fail(FailureCode::Damaged, "the catalog has no MSysObjects");
    }
    MdbTableDef *definition = mdb_read_table(objects);
    if (!definition) {
        fail(FailureCode::Damaged, "cannot read MSysObjects");
    }
    const unsigned recorded = definition->num_rows;
    mdb_free_tabledef(definition);
    if (recorded != m_mdb->num_catalog) {
        fail(FailureCode::Damaged, "catalog has " + std::to_string(m_mdb->num_catalog) +
                                       " entries, MSysObjects records " + std::to_string(recorded));
    }
}

void JetTableDumper::chooseJet3Charset()
{
    const std::string charset = jet3Charset(m_mdb->f->code_page);
    mdb_iconv_close(m_mdb);
    ::setenv("MDB_JET3_CHARSET", charset.c_str(), 1);
    mdb_iconv_init(m_mdb);
}

MdbCatalogEntry *JetTableDumper::findTable() const
{
    // Jet matches table names regardless of case, and so does the SQL the
    // viewer runs against the imported copy.
    gchar *wanted = g_utf8_casefold(m_table.c_str(), -1);
    MdbCatalogEntry *found = nullptr;
    for (unsigned i = 0; i < m_mdb->num_catalog && !found; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(m_mdb->catalog, i));
        if (entry->object_type != MDB_TABLE) {
            continue;
        }
        gchar *name = g_utf8_casefold(entry->object_name, -1);
        if (std::strcmp(name, wanted) == 0) {
            found = entry;
        }
        g_free(name);
    }
    g_free(wanted);
    if (!found) {
        fail(FailureCode::NoTable, "no table " + m_table);
    }
    return found;
}

void JetTableDumper::sendColumns()
{
    if (m_tableDef->num_cols == 0) {
        fail(FailureCode::Damaged, "table " + m_table + " has no columns");
    }
    m_fields.resize(m_tableDef->num_cols);
    for (unsigned i = 0; i < m_tableDef->num_cols; ++i) {
        auto *column = static_cast<MdbColumn *>(g_ptr_array_index(m_tableDef->columns, i));
        if (!g_utf8_validate(column->name, -1, nullptr) || column->name[0] == '\0') {
            fail(FailureCode::Damaged, "column " + std::to_string(i) + " has no valid name");
        }
        if (column->col_type == MDB_OLE) {
            // libmdb copies an OLE value's reference into the bound buffer;
            // mdb_ole_read_full() follows it from there.
            if (m_oleBuffer.empty()) {
                m_oleBuffer.resize(oleBufferSize);
            }
            mdb_bind_column(m_tableDef, static_cast<int>(i) + 1, m_oleBuffer.data(), nullptr);
        }
        m_out.writeColumn(columnType(column->col_type), column->name);
    }
}

void JetTableDumper::sendRow()
{
    int start = 0;
    size_t size = 0;
    if (mdb_find_row(m_mdb, static_cast<int>(m_tableDef->cur_row) - 1, &start, &size) != 0) {
        fail(FailureCode::Damaged, "cannot find the row just fetched");
    }
    start &= rowOffsetMask;
    // mdb_fetch_row() keeps NULL and the empty string apart only inside; the
    // cracked fields say which is which.
    const int count = mdb_crack_row(m_tableDef, start, size, m_fields.data());
    if (count != static_cast<int>(m_tableDef->num_cols)) {
        fail(FailureCode::Damaged, "row has " + std::to_string(count) + " fields");
    }
    std::vector<const MdbField *> byColumn(m_tableDef->num_cols, nullptr);
    for (const MdbField &field : m_fields) {
        if (field.colnum < 0 || field.colnum >= count || byColumn[field.colnum]) {
            fail(FailureCode::Damaged, "row fields do not match the columns");
        }
        byColumn[field.colnum] = &field;
    }
    m_out.beginRow();
    for (unsigned i = 0; i < m_tableDef->num_cols; ++i) {
        sendCell(*static_cast<MdbColumn *>(g_ptr_array_index(m_tableDef->columns, i)), *byColumn[i]);
    }
    m_out.endRow();
}

void JetTableDumper::sendCell(const MdbColumn &column, const MdbField &field)
{
    const unsigned char *data = m_mdb->pg_buf;
    if (column.col_type == MDB_BOOL) {
        // A Yes/No value lives in the null mask itself and is never NULL.
        m_out.addInteger(field.is_null ? 0 : 1);
        return;
    }
    if (field.is_null) {
        m_out.addNull();
        return;
    }
    switch (column.col_type) {
    case MDB_BYTE:
        requireSize(column, field, 1);
        m_out.addInteger(mdb_get_byte(m_mdb->pg_buf, field.start));
        break;
    case MDB_INT:
        requireSize(column, field, 2);
        m_out.addInteger(static_cast<std::int16_t>(mdb_get_int16(m_mdb->pg_buf, field.start)));
        break;
    case MDB_LONGINT:
    case MDB_COMPLEX:
        requireSize(column, field, 4);
        m_out.addInteger(static_cast<std::int32_t>(mdb_get_int32(m_mdb->pg_buf, field.start)));
        break;
    case MDB_FLOAT:
        requireSize(column, field, 4);
        m_out.addReal(mdb_get_single(m_mdb->pg_buf, field.start));
        break;
    case MDB_DOUBLE:
        requireSize(column, field, 8);
        m_out.addReal(mdb_get_double(m_mdb->pg_buf, field.start));
        break;
    case MDB_DATETIME: {
        requireSize(column, field, 8);
        const double days = mdb_get_double(m_mdb->pg_buf, field.start);
        char text[64];
        if (std::isfinite(days) && days >= 0.0 && days <= 1e6) {
            struct tm parts
            {
            };
            mdb_date_to_tm(days, &parts);
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                          parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        } else {
            std::snprintf(text, sizeof text, "%.17g", days);
        }
        m_out.addText(text);
        break;
    }
    case MDB_MONEY: {
        requireSize(column, field, 8);
        char *text = mdb_money_to_string(m_mdb, field.start);
        m_out.addText(text ? text : "");
        g_free(text);
        break;
    }
    case MDB_NUMERIC: {
        requireSize(column, field, 17);
        char *text = mdb_numeric_to_string(m_mdb, field.start, column.col_scale, column.col_prec);
        m_out.addText(text ? text : "");
        g_free(text);
        break;
    }
    case MDB_REPID: {
        requireSize(column, field, 16);
        char *text = mdb_uuid_to_string(m_mdb->pg_buf, field.start);
        m_out.addText(text);
        g_free(text);
        break;
    }
    case MDB_TEXT:
        m_out.addText(convertText(MDB_TEXT, field.start, field.siz, static_cast<std::size_t>(field.siz)));
        break;
    case MDB_MEMO: {
        if (field.siz == 0) {
            m_out.addText({});
            break;
        }
        requireSize(column, field, longValueHeader);
        const auto stored = static_cast<std::size_t>(mdb_get_int32(m_mdb->pg_buf, field.start)) & 0x00ffffffu;
        const std::size_t rawLength = std::max(stored, static_cast<std::size_t>(field.siz));
        m_out.addText(convertText(MDB_MEMO, field.start, field.siz, rawLength));
        break;
    }
    case MDB_OLE: {
        if (field.siz == 0) {
            m_out.addBlob({});
            break;
        }
        requireSize(column, field, longValueHeader);
        std::size_t length = 0;
        void *bytes = mdb_ole_read_full(m_mdb, const_cast<MdbColumn *>(&column), &length);
        m_out.addBlob(std::string_view(static_cast<const char *>(bytes), bytes ? length : 0));
        std::free(bytes);
        break;
    }
    default:
        m_out.addBlob(std::string_view(reinterpret_cast<const char *>(data) + field.start,
                                       static_cast<std::size_t>(std::max(field.siz, 0))));
        break;
    }
}

std::string JetTableDumper::convertText(int type, int start, int size, std::size_t rawLength)
{
    // libmdb converts into a buffer of the bind size and cuts what does not
    // fit; a stored byte never becomes more than three UTF-8 bytes.
    mdb_set_bind_size(m_mdb, std::max<std::size_t>(MDB_BIND_SIZE, rawLength * 4 + 64));
    char *converted = mdb_col_to_string(m_mdb, m_mdb->pg_buf, start, type, size);
    if (!converted) {
        fail(FailureCode::Damaged, "cannot convert a text value");
    }
    std::string text(converted);
    g_free(converted);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        fail(FailureCode::Damaged, "text value is not valid UTF-8 after conversion");
    }
    return text;
}

} // namespace tevrolan
