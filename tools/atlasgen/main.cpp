// atlasgen <source folder> <atlas folder> [<figures table>]
//
// Builds an atlas folder from its readable sources: basa.mdb, the pages named in
// its `files` column, the start page, the pages without a row and the stylesheet.
// Given the micrographs' figures table, each figure page states its picture's scale and
// links the picture to its full-resolution original, which the micrograph generator draws.

#include "content/AtlasError.h"
#include "tools/atlasgen/AtlasSource.h"
#include "tools/atlasgen/DatabaseWriter.h"
#include "tools/atlasgen/PageRenderer.h"
#include "tools/micrograph/FigureTable.h"
#include "tools/micrograph/Micrograph.h"
#include "tools/micrograph/ScaleBar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcAtlasGen, "tevrolan.atlasgen", QtWarningMsg)

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw tevrolan::AtlasError(u"%1: cannot make its folder"_s.arg(path));
    }
    // Leave an unchanged page untouched, so its time stamp does not trigger anything downstream.
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes) {
        return;
    }
    old.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw tevrolan::AtlasError(u"%1: cannot write: %2"_s.arg(path, file.errorString()));
    }
    qCDebug(lcAtlasGen) << "wrote" << path;
}

// The scale the micrograph generator draws each figure at. A plate whose
// panels have magnifications of their own has no one scale to state.
QHash<int, double> pictureScales(const QString &figuresTable)
{
    QHash<int, double> scales;
    const tevrolan::FigureTable table = tevrolan::FigureTable::load(figuresTable);
    for (const tevrolan::FigureSpec &figure : table.figures()) {
        if (!figure.params.has(u"vary.mag"_s)) {
            scales.insert(figure.number, tevrolan::ScaleBar::micrometresPerPixel(figure.magnification));
        }
    }
    return scales;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fputs("usage: atlasgen <source folder> <atlas folder> [<figures table>]\n", stderr);
        return 2;
    }
    try {
        const tevrolan::AtlasSource source = tevrolan::AtlasSource::load(arguments.at(1));
        const QDir output(arguments.at(2));
        const QMap<QString, QByteArray> files =
            arguments.size() == 4
                ? tevrolan::PageRenderer(source, pictureScales(arguments.at(3)), tevrolan::Micrograph::originalScale)
                      .render()
                : tevrolan::PageRenderer(source).render();
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            writeFile(output.filePath(it.key()), it.value());
        }
        tevrolan::DatabaseWriter::write(source, output.filePath(u"basa.mdb"_s));
    } catch (const tevrolan::AtlasError &error) {
        std::fprintf(stderr, "atlasgen: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
