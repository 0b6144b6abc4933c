/*
 * Checks skins from the text of Options.dat up to the pixels of skinned widgets, and the artwork
 * of the header and the icon. The lower tests feed SkinReader and SkinStyleSheet directly. The
 * upper ones write a skin into a temporary folder, packed or as plain files, let a SkinManager
 * activate it and look at a small window. Helpers here build zip archives byte by byte, so that
 * sizes, names and checksums can be made wrong on purpose. An active skin lives in the
 * application's single style sheet, which all widgets share, so managers must be switched off or
 * destroyed before the next one is judged.
 */
#include "app/skin/SkinManager.h"
#include "app/skin/SkinProvider.h"
#include "app/skin/SkinReader.h"
#include "app/skin/SkinStyleSheet.h"
#include "resources/Artwork.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace tevrolan;

using Files = QMap<QString, QByteArray>;

namespace {

// --- a small zip writer, so that every kind of damaged archive can be made --------

struct ZipEntry
{
    // Written into both headers exactly as given, so names such as "../panel.png" or "/panel.png"
    // can be put into an archive.
    QByteArray name;
    QByteArray data;
    // Chooses between zip method 8, raw deflate, and method 0, where the data is stored as it is.
    bool deflate = false;
    qint64 declaredSize = -1; // what the headers claim the entry inflates to; -1: the truth
    quint32 crcDamage = 0;    // bits flipped in the recorded checksum
};

// The CRC-32 that zip records: start with all ones, take in each byte from its lowest bit, invert
// at the end. The text "123456789" gives 0xcbf43926, and empty data gives 0.
quint32 crc32(QByteArrayView data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction makes a mask without a branch: a low bit of 1 gives 0xffffffff and
            // lets the polynomial through, a low bit of 0 gives 0 and leaves just the shift.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Zip numbers are little-endian, so the low byte goes first: 0x0800 becomes the bytes 00 08. Bits
// above the sixteenth are dropped.
void put16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 value)
{
    // Low half first, which keeps the whole number little-endian. The signature 0x04034b50 comes
    // out as 50 4b 03 04, the "PK" that opens a zip file.
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// Builds the archive in one pass. Each entry's local header and data go straight to the output,
// while its directory record is collected aside, because the directory has to follow all the data.
// The end record comes last and says where the directory begins. An empty list gives a valid
// archive without entries.
QByteArray makeZip(const QList<ZipEntry> &entries)
{
    QByteArray out;
    QByteArray directory;
    for (const ZipEntry &entry : entries) {
        // qCompress gives a zlib stream after a 4-byte length: drop the
        // 2-byte zlib header and the 4-byte checksum to keep raw deflate.
        const QByteArray stored = entry.deflate ? qCompress(entry.data, 9).mid(6).chopped(4) : entry.data;
        // Only the inflated size can be made to lie. The packed size written beside it stays true,
        // so the reader still finds where the entry's data ends.
        const quint32 size = quint32(entry.declaredSize >= 0 ? entry.declaredSize : entry.data.size());
        // XOR with 0 leaves the true checksum; 0x10 flips exactly one bit of it.
        const quint32 crc = crc32(entry.data) ^ entry.crcDamage;
        // Must be taken before the local header is appended, since the directory record has to
        // point at that header's first byte.
        const quint32 offset = quint32(out.size());
        // The run of fields that the local header and the directory record have in common. The
        // format fixes their order and widths, so nothing can be moved or left out. Sharing the
        // code also makes both headers tell the same story, even when the size or the checksum is
        // false.
        const auto common = [&](QByteArray &header) {
            put16(header, 20);                    // version needed
            put16(header, 0x0800);                // names are UTF-8
            put16(header, entry.deflate ? 8 : 0); // method
            put16(header, 0);                     // time
            put16(header, 0x21);                  // date: 1980-01-01
            put32(header, crc);
            put32(header, quint32(stored.size()));
            put32(header, size);
            put16(header, quint32(entry.name.size()));
            put16(header, 0); // extra field
        };
        // The local header is the signature, the common fields, the name and then the data at
        // once, as the extra field has length 0.
        put32(out, 0x04034b50);
        common(out);
        out += entry.name + stored;

        // The directory record has the "made by" version before the common fields and five more
        // fields after them. The last of these, the offset, leads back to the local header.
        put32(directory, 0x02014b50);
        put16(directory, 20); // made by
        common(directory);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += entry.name;
    }
    // Taken before the directory is appended, so it is the position of the directory's first byte.
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    // The end record is 22 bytes long: signature, two disk numbers, the entry count for this disk
    // and in total, the size and position of the directory, and a comment length of 0.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

// Encodes in memory through a QBuffer that writes into the local array, so that pictures can go
// into an archive without touching the disk.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// RGB32 has no transparency and PNG loses nothing, so a pixel drawn from this picture can be
// compared with the colour exactly. Two pixels a side are enough for a texture that is repeated.
QByteArray solidPng(QColor colour, QSize size = QSize(2, 2))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return png(image);
}

// These constants repeat the numbers in probeOptions and must be changed together with them: 0x10,
// 0x20, 0x30 is #102030. panelColour is the exception. It appears in no rule and reaches the panel
// through panel.png, which the tests paint with it.
const QColor formColour(0x10, 0x20, 0x30);
const QColor panelColour(0x20, 0x30, 0x40);
const QColor editColour(0x30, 0x40, 0x50);
const QColor paneColour(0x40, 0x50, 0x60);
const QColor statusColour(0x50, 0x60, 0x70);
const QColor menuBarColour(0x60, 0x70, 0x80);
const QColor menuColour(0x70, 0x80, 0x90);

// One distinct colour per section, so a pixel tells which rule reached a control.
const QByteArray probeOptions = R"(; a skin for the tests
[FORM]
background = #102030
[PANEL]
texture = panel.png
[EDIT]
background = #304050
text = #f0f0f0
border = none
[PAGECONTROL]
pane.background = #405060
pane.border = none
[STATUSBAR]
background = #506070
[ICOLINE]
background = #607080
menu.background = #708090
menu.border = none
)"_ba;

// Options.dat of the damaged skins: one sound rule, and a picture named by `picture`.
QByteArray optionsNaming(const QByteArray &picture)
{
    // The EDIT rule comes first and has nothing to do with the picture, so a test can see that it
    // survives when the picture is refused.
    return "[EDIT]\nbackground = #304050\n[PANEL]\ntexture = " + picture + "\n";
}

// Lays out files below root, making folders as needed. Two markers in the content have a meaning:
// "@ROOT@" becomes the root's path, for absolute references that are not known until the temporary
// folder exists, and a leading "symlink:" makes a link in place of a file.
void writeFiles(const QString &root, const Files &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + u'/' + it.key();
        QDir().mkpath(QFileInfo(path).path());
        // A copy, since the map is const and the marker is replaced in place.
        QByteArray content = it.value();
        content.replace("@ROOT@", root.toUtf8());
        if (content.startsWith("symlink:")) {
            // The eight characters skipped are "symlink:". A relative target is resolved from the
            // link's own folder, so "../escape.png" in probe/panel.png leads to escape.png in the
            // root.
            QVERIFY(QFile::link(QString::fromUtf8(content.mid(8)), path));
            continue;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
}

// A snapshot of a folder tree as sorted "path size" lines. Sorting is needed because a directory
// iterator promises no order. Hidden and system entries are included, so that a stray temporary
// file would show up too.
QStringList listing(const QString &root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        names.append(it.filePath() + u' ' + QString::number(it.fileInfo().size()));
    }
    names.sort();
    return names;
}

// Draws the widget off screen and reads the picture at the given place. Widget coordinates and
// picture pixels agree as long as the device pixel ratio is 1.
QColor pixel(QWidget *widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

QColor centre(QWidget *widget)
{
    return pixel(widget, widget->rect().center());
}

// Compares channel by channel and leaves alpha out. With a tolerance of 6 a red of 100 matches 106
// but not 107, however close green and blue are.
bool closeColours(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A main window in miniature: every skinned kind of control and the grid that
// must stay standard, each at a fixed place so no size depends on the skin.
struct ProbeWindow
{
    // Held by value and the owner of the widgets below: they become its children by their
    // constructors, by the set calls or by addTab(). That is why the plain pointers are never
    // deleted here.
    QMainWindow form;
    QWidget *central = new QWidget;
    QFrame *panel = new QFrame(central);
    QLabel *label = new QLabel(u"Поиск"_s, panel);
    QLineEdit *edit = new QLineEdit(panel);
    QTabWidget *pages = new QTabWidget(central);
    // This tree and the empty page have no parent until the constructor adds them as tabs.
    QTreeWidget *tree = new QTreeWidget;
    QWidget *empty = new QWidget;
    QTableView *grid = new QTableView(central);
    // Also a value, because a table view does not take ownership of its model.
    QStandardItemModel model{3, 1};
    QStatusBar *status = new QStatusBar;
    QMenuBar *menuBar = new QMenuBar;
    QMenu *menu = nullptr;
    SkinProvider *provider = nullptr;

    ProbeWindow()
    {
        form.setCentralWidget(central);
        form.setMenuBar(menuBar);
        form.setStatusBar(status);
        // The form gets no skinSection property from this constructor. The provider, a child of
        // the form, is the piece tied to it, and a test later expects both to say FORM.
        provider = new SkinProvider(&form);
        // Style sheet rules select on this dynamic property, as in *[skinSection="EDIT"]. The grid
        // is left without one on purpose, since it must keep the standard look.
        panel->setProperty("skinSection", u"PANEL"_s);
        edit->setProperty("skinSection", u"EDIT"_s);
        tree->setProperty("skinSection", u"EDIT"_s);
        pages->setProperty("skinSection", u"PAGECONTROL"_s);
        status->setProperty("skinSection", u"STATUSBAR"_s);
        menuBar->setProperty("skinSection", u"ICOLINE"_s);
        menu = menuBar->addMenu(u"Файл"_s);
        menu->addAction(u"Выход"_s);

        // The tests probe fixed points that depend on these numbers. Point (300, 60) of the panel,
        // for example, is bare because the label and the edit both begin at y 88. Moving a control
        // means checking the probes too.
        panel->setGeometry(0, 0, 400, 119);
        label->setGeometry(4, 88, 46, 20);
        edit->setGeometry(76, 88, 229, 21);
        pages->setGeometry(0, 125, 200, 200);
        pages->addTab(empty, u"Содержание"_s);
        pages->addTab(tree, u"Дерево"_s);
        tree->setHeaderHidden(true);
        grid->setGeometry(210, 125, 180, 150);
        for (int row = 0; row < model.rowCount(); ++row) {
            model.setItem(row, 0, new QStandardItem(u"Фиг. %1"_s.arg(row + 1)));
        }
        grid->setModel(&model);
        form.resize(400, 400);
    }
};

} // namespace

// Qt Test runs the slots in the order of declaration, each once per row of its _data slot where
// there is one. The order here goes from parsing text, through whole skins, to drawn windows and
// artwork.
class SkinTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void cleanRelativePath_data();
    void cleanRelativePath();
    void parseOptions_data();
    void parseOptions();
    void styleSheetValues_data();
    void styleSheetValues();

    void packedSkinSurvivesDamage();
    void packedAndFolderAgree_data();
    void packedAndFolderAgree();
    void badSkinLeavesUsableState_data();
    void badSkinLeavesUsableState();

    void sectionsReachTheirControls();
    void laterWindowsAreSkinned();
    void deactivationRestoresStandardLook();
    void shippedSkinOnMainWindowLayout();

    void headerPictures_data();
    void headerPictures();
    void fillerContinuesBanner();
    void icon();
};

void SkinTest::cleanup()
{
    // A failed check must not leave a skin on the next test's widgets.
    qApp->setStyleSheet(QString());
}

void SkinTest::cleanRelativePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clean"); // empty: refused

    // The accepted rows show the normal form: single forward slashes and no "." step. The refused
    // ones would leave the skin folder, name a drive, server or scheme, contain a control
    // character, or come down to no name at all.
    QTest::newRow("plain") << u"panel.png"_s << u"panel.png"_s;
    QTest::newRow("dot folder") << u"./panel.png"_s << u"panel.png"_s;
    QTest::newRow("sub-folder") << u"tiles/panel.png"_s << u"tiles/panel.png"_s;
    QTest::newRow("backslashes") << u"tiles\\panel.png"_s << u"tiles/panel.png"_s;
    QTest::newRow("doubled slash") << u"tiles//panel.png"_s << u"tiles/panel.png"_s;
    QTest::newRow("parent") << u"../panel.png"_s << QString();
    QTest::newRow("parent inside") << u"tiles/../../panel.png"_s << QString();
    QTest::newRow("parent by backslash") << u"tiles\\..\\..\\panel.png"_s << QString();
    QTest::newRow("absolute") << u"/etc/passwd"_s << QString();
    QTest::newRow("drive") << u"C:\\Skins\\panel.png"_s << QString();
    QTest::newRow("network") << u"\\\\server\\panel.png"_s << QString();
    QTest::newRow("scheme") << u"file:panel.png"_s << QString();
    QTest::newRow("control character") << u"pa\nnel.png"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only dots") << u"./."_s << QString();
}

void SkinTest::cleanRelativePath()
{
    QFETCH(QString, name);
    QFETCH(QString, clean);
    // A refusal is an empty optional, which is turned into the empty string the table uses for it.
    QCOMPARE(SkinReader::cleanRelativePath(name).value_or(QString()), clean);
}

void SkinTest::parseOptions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("edit"); // the EDIT section as "key=value;..."
    QTest::addColumn<int>("warnings");

    QTest::newRow("comments and blank lines")
        << "; note\n# note\n\n[EDIT]\nbackground = #fff\n"_ba << u"background=#fff"_s << 0;
    QTest::newRow("crlf and spaces") << "[EDIT]\r\n  text   =  #000  \r\n"_ba << u"text=#000"_s << 0;
    QTest::newRow("byte order mark") << "\xef\xbb\xbf[EDIT]\ntext = #000\n"_ba << u"text=#000"_s << 0;
    QTest::newRow("lower-case section") << "[edit]\ntext = #000\n"_ba << u"text=#000"_s << 0;
    QTest::newRow("keys lower-cased") << "[EDIT]\nTab:Selected.Text = #000\n"_ba << u"tab:selected.text=#000"_s << 0;
    QTest::newRow("value keeps its equals signs") << "[EDIT]\nfont = a=b\n"_ba << u"font=a=b"_s << 0;
    // The stray key costs one warning and is not carried over into the section that follows it.
    QTest::newRow("key before any section") << "text = #000\n[EDIT]\nborder = none\n"_ba << u"border=none"_s << 1;
    // One warning for the section as a whole. Its two keys are dropped without any of their own,
    // so a large foreign section cannot fill the list.
    QTest::newRow("unknown section skips its keys")
        << "[SCROLLBAR]\na = 1\nb = 2\n[EDIT]\ntext = #000\n"_ba << u"text=#000"_s << 1;
    // Four lines are bad: the braces with control characters, a value without a key, an unclosed
    // bracket and a key that begins with a digit. The good line after them still counts.
    QTest::newRow("garbage lines") << "[EDIT]\n}{\x01\x02\n= 5\n[\n1key = 2\ntext = #000\n"_ba << u"text=#000"_s << 4;
    // Coming back to a section adds to it. The empty [FORM] in between does not end EDIT for good.
    QTest::newRow("section repeated") << "[EDIT]\na = 1\n[FORM]\n[EDIT]\nb = 2\n"_ba << u"a=1;b=2"_s << 0;
    // The length is given because the text has zero bytes in it, at which a plain literal would
    // end. It makes two lines, one warning each.
    QTest::newRow("binary") << QByteArray("\0\0\xff\xfe[EDIT\0]\n\0", 13) << QString() << 2;
    // The text is over the limit by the 19 bytes of its two real lines. It is refused as a whole
    // with one warning, so even the good rule at its start is not taken.
    QTest::newRow("too large") << ("[EDIT]\ntext = #000\n"_ba + QByteArray(SkinReader::maxOptionsSize, ';'))
                               << QString() << 1;
    // Far more bad lines than the cap on warnings, so that the list is seen to stop growing.
    QByteArray many;
    for (int i = 0; i < 10000; ++i) {
        many += "garbage\n";
    }
    QTest::newRow("warnings capped") << many << QString() << SkinReader::maxWarnings;
}

void SkinTest::parseOptions()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, edit);
    QFETCH(int, warnings);

    const Skin skin = SkinReader::parseOptions(text);
    QStringList pairs;
    // The pairs are joined in the order in which the skin keeps them, so the comparison checks the
    // order of the rules as well as their content.
    for (const auto &[key, value] : skin.sections.value(u"EDIT"_s)) {
        pairs.append(key + u'=' + value);
    }
    QCOMPARE(pairs.join(u';'), edit);
    QCOMPARE(skin.warnings.size(), warnings);
    // Holds for every row, whatever the text was: code that uses a Skin may rely on meeting known
    // section names only.
    for (const QString &section : skin.sections.keys()) {
        QVERIFY2(SkinReader::knownSections().contains(section), qPrintable(section));
    }
}

void SkinTest::styleSheetValues_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // a piece of the style sheet; empty: skipped with a warning

    QTest::newRow("colour") << u"background = #abc"_s << u"*[skinSection=\"EDIT\"] {\n    background-color: #aabbcc;"_s;
    QTest::newRow("named colour") << u"text = navy"_s << u"color: #000080;"_s;
    // Qt reads eight digits as alpha, red, green, blue: 80 is an alpha of 128 and ff the red,
    // hence rgba(255, 0, 0, 128).
    QTest::newRow("colour with alpha") << u"text = #80ff0000"_s << u"color: rgba(255, 0, 0, 128);"_s;
    QTest::newRow("not a colour") << u"background = bluish"_s << QString();
    // The stops are spread evenly from 0 to 1, so two colours stand at 0.000 and 1.000, and the
    // middle one of three in the next row at 0.500. Commas and spaces both separate the parts.
    QTest::newRow("gradient") << u"gradient = vertical, #000, #fff"_s
                              << u"background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.000 #000000, "
                                 u"stop: 1.000 #ffffff);"_s;
    QTest::newRow("three-stop gradient") << u"gradient = horizontal #000 #888 #fff"_s << u"stop: 0.500 #888888"_s;
    QTest::newRow("gradient direction") << u"gradient = diagonal, #000, #fff"_s << QString();
    QTest::newRow("gradient of one colour") << u"gradient = vertical, #000"_s << QString();
    QTest::newRow("border") << u"border = 1 #ff0000"_s << u"border: 1px solid #ff0000;"_s;
    QTest::newRow("no border") << u"border = none"_s << u"border: none;"_s;
    QTest::newRow("border too wide") << u"border = 99 #ff0000"_s << QString();
    QTest::newRow("negative padding") << u"padding = -1"_s << QString();
    QTest::newRow("padding") << u"padding = 1 2 3 4"_s << u"padding: 1px 2px 3px 4px;"_s;
    QTest::newRow("padding of five") << u"padding = 1 2 3 4 5"_s << QString();
    // One key becomes two declarations, and the part before the dot moves the rule from the
    // control to the tabs of its tab bar.
    QTest::newRow("top corners")
        << u"tab.radius-top = 3"_s
        << u"QTabBar::tab {\n    border-top-left-radius: 3px;\n    border-top-right-radius: 3px;"_s;
    QTest::newRow("font") << u"font = DejaVu Sans"_s << u"font-family: \"DejaVu Sans\";"_s;
    // Put into the sheet as it stands, this value would close the string and the rule and then
    // start one for every QWidget. It has to be dropped whole, not cut at the quote.
    QTest::newRow("font smuggling a rule") << u"font = Sans\"; } QWidget { color: red"_s << QString();
    QTest::newRow("colour smuggling a rule") << u"text = red; } * { background: red"_s << QString();
    QTest::newRow("font size") << u"font-size = 9"_s << u"font-size: 9pt;"_s;
    QTest::newRow("font size absurd") << u"font-size = 900"_s << QString();
    // The part and its state become a sub-control of the section's widget, here ::item:selected.
    QTest::newRow("part") << u"item:selected.text = #fff"_s
                          << u"*[skinSection=\"EDIT\"]::item:selected {\n    color: #ffffff;"_s;
    QTest::newRow("unknown part") << u"scroller.text = #fff"_s << QString();
    QTest::newRow("unknown property") << u"blink = yes"_s << QString();
    // Two selectors are needed: one for a menu that carries the section itself, one for menus that
    // are children of a control that does, such as those of a menu bar.
    QTest::newRow("menu part") << u"menu.background = #fff"_s
                               << u"QMenu[skinSection=\"EDIT\"], *[skinSection=\"EDIT\"] QMenu {"_s;
}

void SkinTest::styleSheetValues()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);

    const QByteArray text = "[EDIT]\n" + line.toUtf8() + "\n";
    const Skin skin = SkinReader::parseOptions(text);
    // The parser must take each line without complaint, even "blink = yes". Judging properties and
    // values is left to SkinStyleSheet, where the warnings are counted below.
    QVERIFY(skin.warnings.isEmpty());
    const SkinStyleSheet sheet(skin);
    // A refused value leaves no trace: not even an empty rule for EDIT is written, and exactly one
    // warning says so.
    if (expected.isEmpty()) {
        QCOMPARE(sheet.text(), QString());
        QCOMPARE(sheet.warnings().size(), 1);
    } else {
        QVERIFY2(sheet.text().contains(expected), qPrintable(sheet.text()));
        QVERIFY(sheet.warnings().isEmpty());
    }
}

// Damages a good archive in every position and requires the reader to give nothing or a usable
// skin. The test works on bytes in memory, so thousands of attempts need no files.
void SkinTest::packedSkinSurvivesDamage()
{
    // One entry is deflated and the other stored, so the damage below reaches both ways of packing
    // as well as the headers and the directory.
    const QByteArray good = makeZip({{"Options.dat", probeOptions, true}, {"panel.png", solidPng(panelColour)}});
    const std::optional<Skin> whole = SkinReader::readPacked(good);
    QVERIFY(whole);
    // probeOptions names every section the reader knows. A section added to the reader has to be
    // added there too, or this count no longer agrees.
    QCOMPARE(whole->sections.size(), SkinReader::knownSections().size());
    // What any accepted skin must satisfy: known sections, pictures within the size limit and a
    // bounded list of warnings. Wrong colours or missing rules are allowed, as damage may well
    // cause them.
    const auto sane = [](const Skin &skin) {
        for (const QString &section : skin.sections.keys()) {
            if (!SkinReader::knownSections().contains(section)) {
                return false;
            }
        }
        for (const QImage &image : skin.images) {
            if (image.width() > SkinReader::maxImageSide || image.height() > SkinReader::maxImageSide) {
                return false;
            }
        }
        return skin.warnings.size() <= SkinReader::maxWarnings;
    };
    // The directory of a zip is at its end: no cut leaves a readable archive.
    for (qsizetype cut = 0; cut < good.size(); ++cut) {
        QVERIFY2(!SkinReader::readPacked(good.left(cut)), qPrintable(QString::number(cut)));
    }
    // Any damaged byte gives either nothing or a skin of sound parts.
    for (qsizetype at = 0; at < good.size(); ++at) {
        // The masks flip the lowest bit, the highest bit and all bits: 0x50 becomes 0x51, 0xd0 and
        // 0xaf. Small and large errors in lengths and offsets are both tried this way.
        for (const char mask : {'\x01', '\x80', '\xff'}) {
            QByteArray damaged = good;
            damaged[at] = char(damaged.at(at) ^ mask);
            const std::optional<Skin> skin = SkinReader::readPacked(damaged);
            QVERIFY2(!skin || sane(*skin), qPrintable(QString::number(at)));
        }
    }
}

void SkinTest::packedAndFolderAgree_data()
{
    QTest::addColumn<QString>("source"); // a skin folder, and its packed form beside it

    QTest::newRow("shipped nextalpha") << qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/skins/nextalpha"_s;
    // The empty source tells the slot to make the skin itself, since its temporary folder does not
    // exist yet when the rows are built.
    QTest::newRow("probe") << QString();
}

void SkinTest::packedAndFolderAgree()
{
    QFETCH(QString, source);
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    if (source.isEmpty()) {
        source = fixture.filePath(u"made/probe"_s);
        // The packed form lies beside the folder under the same name with ".asz" added, the layout
        // the checks and copies below expect of the shipped skin as well.
        writeFiles(fixture.path(), {{u"made/probe/Options.dat"_s, probeOptions},
                                    {u"made/probe/panel.png"_s, solidPng(panelColour)},
                                    {u"made/probe.asz"_s, makeZip({{"Options.dat", probeOptions, true},
                                                                   {"panel.png", solidPng(panelColour)}})}});
    }
    const QString name = QFileInfo(source).fileName();
    QVERIFY2(QFileInfo::exists(source + u"/Options.dat"_s), qPrintable(source));
    QVERIFY(QFileInfo::exists(source + u".asz"_s));

    // Each form on its own in a skin folder of its own.
    const QString packedOnly = fixture.filePath(u"packed"_s);
    const QString folderOnly = fixture.filePath(u"folder"_s);
    QVERIFY(QDir().mkpath(packedOnly));
    QVERIFY(QDir().mkpath(folderOnly + u'/' + name));
    QVERIFY(QFile::copy(source + u".asz"_s, packedOnly + u'/' + name + u".asz"_s));
    // Takes just the files directly in the skin folder. A skin with pictures in sub-folders would
    // lose them in this copy and differ from its packed form.
    const QStringList files = QDir(source).entryList(QDir::Files);
    for (const QString &file : files) {
        QVERIFY(QFile::copy(source + u'/' + file, folderOnly + u'/' + name + u'/' + file));
    }

    SkinManager packed;
    packed.setSkinDirectory(packedOnly);
    packed.setSkinName(name);
    packed.setActive(true);
    QVERIFY(packed.isActive());
    // The results are kept in locals before this manager steps back, because both managers would
    // otherwise write to the same application style sheet at once.
    const QString packedSheet = packed.styleSheet();
    const QHash<QString, QImage> packedTextures = packed.textures();
    QVERIFY2(packed.warnings().isEmpty(), qPrintable(packed.warnings().join(u'\n')));
    packed.setActive(false);

    SkinManager folder;
    folder.setSkinDirectory(folderOnly);
    folder.setSkinName(name);
    folder.setActive(true);
    QVERIFY(folder.isActive());
    QVERIFY2(folder.warnings().isEmpty(), qPrintable(folder.warnings().join(u'\n')));

    QVERIFY(!packedSheet.isEmpty());
    QCOMPARE(folder.styleSheet(), packedSheet);
    QCOMPARE(folder.textures().keys(), packedTextures.keys());
    QVERIFY(packedTextures.contains(u"PANEL"_s));
    for (auto it = packedTextures.cbegin(); it != packedTextures.cend(); ++it) {
        // Compares the decoded pictures pixel by pixel, not merely the section names.
        QCOMPARE(folder.textures().value(it.key()), it.value());
    }
    // A section may show itself as a rule, as a texture or as both. PANEL in the probe has nothing
    // but its picture, so looking in the style sheet alone would not do.
    for (const QString &section : SkinReader::knownSections()) {
        QVERIFY2(packedSheet.contains(u"[skinSection=\""_s + section + u"\"]"_s) || packedTextures.contains(section),
                 qPrintable(section));
    }
}

void SkinTest::badSkinLeavesUsableState_data()
{
    QTest::addColumn<Files>("files"); // laid out in the skin folder; the skin is named "probe"
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("texture");    // the PANEL picture was taken
    QTest::addColumn<QString>("absent");  // text that must not reach the style sheet
    QTest::addColumn<QString>("warning"); // a piece of what the manager says it skipped

    const QByteArray goodPanel = solidPng(panelColour);
    // The reference archive. Several rows below cut or rename this one; the others build their own
    // with a single thing wrong.
    const QByteArray good = makeZip({{"Options.dat", optionsNaming("panel.png"), true}, {"panel.png", goodPanel}});
    // 24 MiB of zeros, which deflate packs into a small fraction of that, so the archive itself
    // stays small.
    const QByteArray bomb(24 * 1024 * 1024, '\0');

    QTest::newRow("packed: sound") << Files{{u"probe.asz"_s, good}} << true << true << QString() << QString();
    QTest::newRow("packed: truncated") << Files{{u"probe.asz"_s, good.left(good.size() / 2)}} << false << false
                                       << QString() << QString();
    // The missing byte is half of the comment length that closes the end record, so the record is
    // no longer complete.
    QTest::newRow("packed: last byte missing")
        << Files{{u"probe.asz"_s, good.chopped(1)}} << false << false << QString() << QString();
    QTest::newRow("packed: not a zip") << Files{{u"probe.asz"_s, "Это не архив, а просто текст."_ba}} << false << false
                                       << QString() << QString();
    QTest::newRow("packed: empty file") << Files{{u"probe.asz"_s, QByteArray()}} << false << false << QString()
                                        << QString();
    QTest::newRow("packed: no Options.dat")
        << Files{{u"probe.asz"_s, makeZip({{"panel.png", goodPanel}})}} << false << false << QString() << QString();
    // The name must match exactly: "../Options.dat" does not serve as Options.dat, and without one
    // there is no skin.
    QTest::newRow("packed: Options.dat only under a parent name")
        << Files{{u"probe.asz"_s, makeZip({{"../Options.dat", optionsNaming("panel.png")}})}} << false << false
        << QString() << QString();
    // The archive does contain an entry with this very name, so the refusal comes from the path
    // and not from a failed search. The skin stays active without its picture.
    QTest::newRow("packed: parent entry")
        << Files{{u"probe.asz"_s,
                  makeZip({{"Options.dat", optionsNaming("../panel.png")}, {"../panel.png", goodPanel}})}}
        << true << false << QString() << u"leads outside the skin"_s;
    QTest::newRow("packed: absolute entry")
        << Files{{u"probe.asz"_s, makeZip({{"Options.dat", optionsNaming("/panel.png")}, {"/panel.png", goodPanel}})}}
        << true << false << QString() << u"leads outside the skin"_s;
    // Here the reference is plain and the entry has the slash. The leading slash is not stripped
    // to make them match.
    QTest::newRow("packed: absolute entry named plainly")
        << Files{{u"probe.asz"_s, makeZip({{"Options.dat", optionsNaming("panel.png")}, {"/panel.png", goodPanel}})}}
        << true << false << QString() << u"no such entry"_s;
    QTest::newRow("packed: backslash parent entry")
        << Files{{u"probe.asz"_s,
                  makeZip({{"Options.dat", optionsNaming("..\\panel.png")}, {"..\\panel.png", goodPanel}})}}
        << true << false << QString() << u"leads outside the skin"_s;
    QTest::newRow("packed: zip bomb entry")
        << Files{{u"probe.asz"_s, makeZip({{"Options.dat", optionsNaming("panel.png")}, {"panel.png", bomb, true}})}}
        << true << false << QString() << u"inflates beyond"_s;
    // The headers promise 68 bytes, so a reader that believed them would not see the size coming.
    // The row asks only that the warning names the picture, not which limit stopped it.
    QTest::newRow("packed: zip bomb entry with lying sizes")
        << Files{{u"probe.asz"_s,
                  makeZip({{"Options.dat", optionsNaming("panel.png")}, {"panel.png", bomb, true, 68}})}}
        << true << false << QString() << u"panel.png"_s;
    // The sound rules stand at the very start of the text, yet the skin is refused: an Options.dat
    // that is too large is not used in part.
    QTest::newRow("packed: zip bomb Options.dat")
        << Files{{u"probe.asz"_s, makeZip({{"Options.dat", optionsNaming("panel.png") + bomb, true}})}} << false
        << false << QString() << QString();
    // The -1 keeps the true size, so the one flipped bit of the checksum is all that is wrong.
    QTest::newRow("packed: checksum mismatch")
        << Files{{u"probe.asz"_s,
                  makeZip({{"Options.dat", optionsNaming("panel.png")}, {"panel.png", goodPanel, true, -1, 0x10}})}}
        << true << false << QString() << u"CRC"_s;
    QTest::newRow("packed: missing image")
        << Files{{u"probe.asz"_s, makeZip({{"Options.dat", optionsNaming("panel.png")}})}} << true << false << QString()
        << u"no such entry"_s;
    // The data begins like a PNG and then breaks off, so looking at the first bytes is not enough
    // to accept it.
    QTest::newRow("packed: image not a picture")
        << Files{{u"probe.asz"_s, makeZip({{"Options.dat", optionsNaming("panel.png")}, {"panel.png", "\x89PNG?"}})}}
        << true << false << QString() << u"not a picture"_s;
    // Bad lines stand before and after the good ones, and neither side may cost the skin its rule
    // or its picture. The word "red" occurs in a bad line alone, so finding it in the style sheet
    // would mean that line got through.
    QTest::newRow("packed: garbage Options.dat")
        << Files{{u"probe.asz"_s,
                  makeZip({{"Options.dat", "\x01\x02]]][[\n" + optionsNaming("panel.png") + "=\n}{ red\n"},
                           {"panel.png", goodPanel}})}}
        << true << true << u"red"_s << u"not a \"key = value\" line"_s;
    QTest::newRow("packed: unknown section")
        << Files{{u"probe.asz"_s,
                  makeZip({{"Options.dat", "[SCROLLBAR]\nbackground = #123456\n" + optionsNaming("panel.png")},
                           {"panel.png", goodPanel}})}}
        << true << true << u"#123456"_s << u"unknown section"_s;
    // The manager falls back on the folder of the same name when the packed form cannot be read,
    // and it still mentions the packed one in its warnings.
    QTest::newRow("packed damaged, folder sound") << Files{{u"probe.asz"_s, "PK\x03\x04 broken"_ba},
                                                           {u"probe/Options.dat"_s, optionsNaming("panel.png")},
                                                           {u"probe/panel.png"_s, goodPanel}}
                                                  << true << true << QString() << u"packed skin"_s;

    QTest::newRow("folder: sound") << Files{{u"probe/Options.dat"_s, optionsNaming("panel.png")},
                                            {u"probe/panel.png"_s, goodPanel}}
                                   << true << true << QString() << QString();
    // The picture outside really exists and is sound, here and in the next two rows. Were it
    // missing, a failed load would look the same as a refusal.
    QTest::newRow("folder: parent reference")
        << Files{{u"probe/Options.dat"_s, optionsNaming("../escape.png")}, {u"escape.png"_s, goodPanel}} << true
        << false << QString() << u"leads outside the skin"_s;
    QTest::newRow("folder: absolute reference")
        << Files{{u"probe/Options.dat"_s, optionsNaming("@ROOT@/escape.png")}, {u"escape.png"_s, goodPanel}} << true
        << false << QString() << u"leads outside the skin"_s;
    // The name passes every check on its text; only following the link shows that the file lies
    // outside.
    QTest::newRow("folder: link leading out") << Files{{u"probe/Options.dat"_s, optionsNaming("panel.png")},
                                                       {u"escape.png"_s, goodPanel},
                                                       {u"probe/panel.png"_s, "symlink:../escape.png"}}
                                              << true << false << QString() << u"outside the skin"_s;
    // The picture itself would decode, as the zeros come after its end. It is the length of the
    // file that goes over the limit.
    QTest::newRow("folder: picture too large")
        << Files{{u"probe/Options.dat"_s, optionsNaming("panel.png")},
                 {u"probe/panel.png"_s, goodPanel + QByteArray(SkinReader::maxEntrySize, '\0')}}
        << true << false << QString() << u"larger than"_s;
    // The opposite case: a small file whose picture is one pixel wider than allowed.
    QTest::newRow("folder: picture of absurd size")
        << Files{{u"probe/Options.dat"_s, optionsNaming("panel.png")},
                 {u"probe/panel.png"_s, solidPng(panelColour, QSize(SkinReader::maxImageSide + 1, 1))}}
        << true << false << QString() << u"picture too large"_s;
    // The name exists but is a folder, which must be reported like a missing file.
    QTest::newRow("folder: picture is a folder")
        << Files{{u"probe/Options.dat"_s, optionsNaming("tiles")}, {u"probe/tiles/a.png"_s, goodPanel}} << true << false
        << QString() << u"no such file"_s;
    QTest::newRow("folder: missing image") << Files{{u"probe/Options.dat"_s, optionsNaming("panel.png")}} << true
                                           << false << QString() << u"no such file"_s;
    // Ten bytes are given explicitly, because the line begins with two zero bytes.
    QTest::newRow("folder: garbage Options.dat")
        << Files{{u"probe/Options.dat"_s, QByteArray("\0\0garbage\n", 10) + optionsNaming("panel.png")},
                 {u"probe/panel.png"_s, goodPanel}}
        << true << true << QString() << u"not a \"key = value\" line"_s;
    QTest::newRow("folder: unknown section")
        << Files{{u"probe/Options.dat"_s, optionsNaming("panel.png") + "[SCROLLBAR]\nbackground = #123456\n"},
                 {u"probe/panel.png"_s, goodPanel}}
        << true << true << u"#123456"_s << u"unknown section"_s;
    QTest::newRow("folder without Options.dat")
        << Files{{u"probe/panel.png"_s, goodPanel}} << false << false << QString() << QString();
    QTest::newRow("neither form") << Files{{u"other.asz"_s, good}} << false << false << QString() << QString();
}

void SkinTest::badSkinLeavesUsableState()
{
    QFETCH(Files, files);
    QFETCH(bool, active);
    QFETCH(bool, texture);
    QFETCH(QString, absent);
    QFETCH(QString, warning);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    // A folder inside the fixture, so that the listings also cover what lies outside the skins.
    const QString skins = fixture.filePath(u"skins"_s);
    QVERIFY(QDir().mkpath(skins));
    writeFiles(skins, files);
    // Compared again at the end: loading a skin, good or bad, must not create, remove or resize
    // anything on disk.
    const QStringList before = listing(fixture.path());

    {
        // Lives in an inner scope, so that its destructor has run by the time the style sheet is
        // checked after the closing brace. The window declared later in the scope is destroyed
        // before it.
        SkinManager manager;
        manager.setSkinDirectory(skins);
        manager.setSkinName(u"probe"_s);
        manager.setActive(true);
        QCOMPARE(manager.isActive(), active);
        QCOMPARE(manager.textures().contains(u"PANEL"_s), texture);
        if (active) {
            // The sound rule survives whatever else was wrong.
            QVERIFY2(qApp->styleSheet().contains(u"*[skinSection=\"EDIT\"] {\n    background-color: #304050;"_s),
                     qPrintable(qApp->styleSheet()));
            QCOMPARE(qApp->styleSheet(), manager.styleSheet());
            // Whatever was dropped is said; only the sound skins are silent.
            const bool sound = QLatin1StringView(QTest::currentDataTag()).endsWith(": sound"_L1);
            QCOMPARE(manager.warnings().isEmpty(), sound);
        } else {
            // An unusable skin must leave the application as it was, with no style sheet rather
            // than a partial one.
            QCOMPARE(qApp->styleSheet(), QString());
            QCOMPARE(manager.styleSheet(), QString());
        }
        if (!warning.isEmpty()) {
            QVERIFY2(manager.warnings().join(u'\n').contains(warning), qPrintable(manager.warnings().join(u'\n')));
        }
        if (!absent.isEmpty()) {
            QVERIFY2(!manager.styleSheet().contains(absent), qPrintable(manager.styleSheet()));
        }
        // Something to draw with the skin, to be sure it does not fail there.
        ProbeWindow window;
        QCOMPARE(window.edit->grab().size(), window.edit->size());
    }
    // Destroying an active manager takes its style sheet away with it; no setActive(false) was
    // called here.
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(listing(fixture.path()), before);
}

namespace {

// Returns the folder that contains the skin, which is what setSkinDirectory() takes; the skin
// itself is the sub-folder "probe".
QString writeProbeSkin(const QTemporaryDir &fixture)
{
    writeFiles(fixture.path(), {{u"probe/Options.dat"_s, probeOptions}, {u"probe/panel.png"_s, solidPng(panelColour)}});
    return fixture.path();
}

} // namespace

void SkinTest::sectionsReachTheirControls()
{
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    ProbeWindow window;
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    // Grabbed once the window is on screen and before the skin is active, so that the skin is the
    // only difference between this picture and the later one.
    const QImage gridBefore = window.grid->grab().toImage();
    const QColor editBefore = centre(window.edit);

    SkinManager manager;
    manager.setSkinDirectory(writeProbeSkin(fixture));
    manager.setSkinName(u"probe"_s);
    manager.setActive(true);
    QVERIFY(manager.isActive());
    QVERIFY(manager.warnings().isEmpty());
    // Delivers what the change of style has posted, so that the grabs below show the finished
    // state.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(window.form.property("skinSection").toString(), u"FORM"_s);
    QCOMPARE(window.provider->section(), u"FORM"_s);
    // The form shows between its children: below the panel, left of the grid.
    QCOMPARE(pixel(&window.form, window.central->mapTo(&window.form, QPoint(205, 300))), formColour);
    QCOMPARE(pixel(window.panel, QPoint(300, 60)), panelColour);
    QCOMPARE(centre(window.edit), editColour);
    // Makes sure that the colour came from the skin and was not the standard one all along.
    QVERIFY(centre(window.edit) != editBefore);
    window.pages->setCurrentWidget(window.empty);
    // The empty page lets the pane show through; a widget grabbed alone would
    // be drawn on the standard background, so the page is seen in its tab widget.
    QCOMPARE(pixel(window.pages, window.empty->mapTo(window.pages, window.empty->rect().center())), paneColour);
    window.pages->setCurrentWidget(window.tree);
    // A tree draws its rows on its viewport, so that is where its background is looked for. The
    // tree is in section EDIT and shares the colour of the line edit.
    QCOMPARE(centre(window.tree->viewport()), editColour);
    QCOMPARE(centre(window.status), statusColour);
    // Three pixels from the right end the bar is empty, well past its single menu title.
    QCOMPARE(pixel(window.menuBar, QPoint(window.menuBar->width() - 3, window.menuBar->height() / 2)), menuBarColour);
    // The menu is never opened, so it has to be given its style and its size by hand before it can
    // be grabbed.
    window.menu->ensurePolished();
    window.menu->adjustSize();
    QCOMPARE(pixel(window.menu, QPoint(1, 1)), menuColour);
    // The grid names no section and keeps the standard look to the pixel.
    QCOMPARE(window.grid->grab().toImage(), gridBefore);
}

// The window is made after the skin is active and must still take it on, with nobody telling the
// manager about it.
void SkinTest::laterWindowsAreSkinned()
{
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    SkinManager manager;
    manager.setSkinDirectory(writeProbeSkin(fixture));
    manager.setSkinName(u"probe"_s);
    manager.setActive(true);
    QVERIFY(manager.isActive());

    ProbeWindow window; // made after activation
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    QCOMPARE(pixel(window.panel, QPoint(300, 60)), panelColour);
    QCOMPARE(centre(window.edit), editColour);
    QCOMPARE(centre(window.status), statusColour);
}

void SkinTest::deactivationRestoresStandardLook()
{
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    ProbeWindow window;
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    const QImage panelBefore = window.panel->grab().toImage();
    const QImage editBefore = window.edit->grab().toImage();
    // Kept apart from the pictures, as a style sheet can alter a widget's palette and leave it
    // altered even where the pixels look right.
    const QPalette panelPalette = window.panel->palette();

    SkinManager manager;
    manager.setSkinDirectory(writeProbeSkin(fixture));
    manager.setSkinName(u"probe"_s);
    manager.setActive(true);
    QVERIFY(manager.isActive());
    // Without a visible change here, the comparisons after switching off would hold for a skin
    // that never worked.
    QVERIFY(window.panel->grab().toImage() != panelBefore);

    manager.setActive(false);
    QVERIFY(!manager.isActive());
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(window.panel->palette(), panelPalette);
    QCOMPARE(window.panel->grab().toImage(), panelBefore);
    QCOMPARE(window.edit->grab().toImage(), editBefore);

    // A skin name that is not a plain name is not looked up at all.
    manager.setSkinName(u"../probe"_s);
    // The name "../probe" is refused and must leave the manager inactive. Next, a good name in a
    // folder that does not exist must end the same way, with no style sheet left behind.
    manager.setActive(true);
    QVERIFY(!manager.isActive());
    manager.setSkinName(u"probe"_s);
    manager.setSkinDirectory(fixture.filePath(u"nowhere"_s));
    manager.setActive(true);
    QVERIFY(!manager.isActive());
    QCOMPARE(qApp->styleSheet(), QString());
}

// Puts the skin that comes with the program on a window with the header pictures in place. The
// banner and the filler cover the top 80 rows of the panel from x 0 to 640.
void SkinTest::shippedSkinOnMainWindowLayout()
{
    ProbeWindow window;
    window.form.resize(640, 420);
    window.panel->setGeometry(0, 0, 640, 119);
    auto *banner = new QLabel(window.panel);
    banner->setScaledContents(true);
    banner->setPixmap(QPixmap(Artwork::bannerPath()));
    banner->setGeometry(0, 0, 540, 80);
    auto *filler = new QLabel(window.panel);
    filler->setScaledContents(true);
    filler->setPixmap(QPixmap(Artwork::fillerPath()));
    filler->setGeometry(540, 0, 100, 80);
    auto *item = new QTreeWidgetItem(window.tree, {u"Описание микроструктур"_s});
    new QTreeWidgetItem(item, {u"Фиг. 11. Феррит. х500"_s});
    item->setExpanded(true);
    window.status->addWidget(new QLabel(u"12:00:00"_s), 0);
    window.form.setWindowIcon(Artwork::windowIcon());

    SkinManager manager;
    manager.setSkinDirectory(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/skins"_s);
    manager.setSkinName(u"nextalpha"_s);
    manager.setActive(true);
    QVERIFY(manager.isActive());
    QVERIFY2(manager.warnings().isEmpty(), qPrintable(manager.warnings().join(u'\n')));
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    window.pages->setCurrentWidget(window.tree);

    // The header below the pictures shows the panel picture of the skin, row for row.
    const QImage panelTexture = manager.textures().value(u"PANEL"_s);
    // As tall as the panel, so the texture fits once from top to bottom and row y of one is row y
    // of the other.
    QCOMPARE(panelTexture.height(), 119);
    const QImage panel = window.panel->grab().toImage();
    // The rows lie below the pictures, which end at 80, and x 600 is right of the edit, which ends
    // at 305. The texture is read in column 0, so its rows must have the same colour in both
    // places.
    for (const int y : {82, 100, 115}) {
        QCOMPARE(panel.pixelColor(600, y), panelTexture.pixelColor(0, y));
    }
    // With the variable set, the window is saved to that path for looking at; unset, nothing is
    // written.
    const QString shot = qEnvironmentVariable("TEVROLAN_SKIN_SCREENSHOT");
    if (!shot.isEmpty()) {
        QVERIFY(window.form.grab().save(shot));
    }
}

void SkinTest::headerPictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("banner") << Artwork::bannerPath() << QSize(1000, 80);
    QTest::newRow("filler") << Artwork::fillerPath() << QSize(45, 80);
}

void SkinTest::headerPictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Start of image, then a progressive frame header (SOF2) and no baseline one (SOF0).
    QVERIFY(bytes.startsWith("\xff\xd8"));
    QVERIFY(bytes.contains("\xff\xc2"));
    QVERIFY(!bytes.contains("\xff\xc0"));
    // The byte checks above say how the file is coded; decoding it here shows that it is also
    // readable and of the size the header expects.
    QImageReader reader(path);
    QCOMPARE(reader.format(), "jpeg"_ba);
    const QImage image = reader.read();
    QCOMPARE(image.size(), size);
    // Blue: every row of the picture's right edge is more blue than red.
    for (int y = 0; y < image.height(); ++y) {
        const QColor colour = image.pixelColor(image.width() - 1, y);
        // Blue has to lead by more than 40: with a red of 60 it must be at least 101.
        QVERIFY2(colour.blue() > colour.red() + 40, qPrintable(QString::number(y)));
    }
}

void SkinTest::fillerContinuesBanner()
{
    const QImage banner(Artwork::bannerPath());
    const QImage filler(Artwork::fillerPath());
    QCOMPARE(banner.height(), filler.height());
    // Becomes true once a row differs from the top row by more than 20 in some channel. A filler
    // of one flat colour would not test whether its rows follow the banner's.
    bool varies = false;
    for (int y = 0; y < filler.height(); ++y) {
        const QColor edge = banner.pixelColor(banner.width() - 1, y);
        // The filler's first column must carry on the banner's last one, row by row. Both are JPEG
        // pictures, which lose a little in coding, so a difference of up to 6 per channel is
        // accepted.
        QVERIFY2(closeColours(filler.pixelColor(0, y), edge, 6), qPrintable(QString::number(y)));
        // Horizontally uniform, so that stretching it changes nothing.
        QVERIFY(closeColours(filler.pixelColor(filler.width() - 1, y), filler.pixelColor(0, y), 6));
        varies = varies || !closeColours(filler.pixelColor(0, y), filler.pixelColor(0, 0), 20);
    }
    QVERIFY(varies);
}

void SkinTest::icon()
{
    const QImage icon(Artwork::iconPath());
    QCOMPARE(icon.size(), QSize(64, 64));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(icon.pixelColor(0, 63).alpha(), 0); // round corner of the board
    QCOMPARE(icon.pixelColor(32, 50).alpha(), 255);

    QSvgRenderer svg(Artwork::iconSvgPath());
    QVERIFY(svg.isValid());
    // A new QImage holds undefined pixels, so it is cleared to transparent before the drawing is
    // rendered over it.
    QImage rendered(64, 64, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    svg.render(&painter, QRectF(0, 0, 64, 64));
    // The painter has to let go of the image before it is converted and read.
    painter.end();
    const QImage converted = rendered.convertToFormat(icon.format());
    // Checks that the SVG and the icon picture show the same drawing. Four sample points stand for
    // the whole, with 2 per channel allowed for differences in rendering.
    for (const QPoint &at : {QPoint(32, 30), QPoint(10, 40), QPoint(32, 6), QPoint(20, 46)}) {
        QVERIFY(closeColours(converted.pixelColor(at), icon.pixelColor(at), 2));
    }
    const QIcon windowIcon = Artwork::windowIcon();
    // The number of sizes offered is fixed at six; adding or dropping one means changing it here.
    // The 64-pixel size must come back as asked for.
    QCOMPARE(windowIcon.availableSizes().size(), 6);
    QCOMPARE(windowIcon.pixmap(QSize(64, 64)).size(), QSize(64, 64));
}

// Supplies main() with a QApplication, which the widgets, the grabs and qApp in these tests need.
QTEST_MAIN(SkinTest)
#include "tst_skin.moc"
