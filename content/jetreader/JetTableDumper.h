#pragma once

#include "FrameWriter.h"

#include <mdbtools.h>

#include <string>
#include <vector>

namespace tevrolan {

// Reads one table of a Jet 3 / Jet 4 file through libmdb and sends its columns
// and rows to a FrameWriter. Throws DumpFailure when the file or table cannot be
// read.
class JetTableDumper final
{
public:
    JetTableDumper(std::string path, std::string table, FrameWriter &out);
    ~JetTableDumper();
    JetTableDumper(const JetTableDumper &) = delete;
    JetTableDumper &operator=(const JetTableDumper &) = delete;

    void run();

private:
    void checkHeader() const;
    void open();
    void chooseJet3Charset();
    void checkCatalog() const;
    MdbCatalogEntry *findTable() const;
    void sendColumns();
    void sendRow();
    void sendCell(const MdbColumn &column, const MdbField &field);
    std::string convertText(int type, int start, int size, std::size_t rawLength);

    std::string m_path;
    std::string m_table;
    FrameWriter &m_out;
    MdbHandle *m_mdb = nullptr;
    MdbTableDef *m_tableDef = nullptr;
    std::vector<MdbField> m_fields;
    std::vector<char> m_oleBuffer;
};

} // namespace tevrolan
