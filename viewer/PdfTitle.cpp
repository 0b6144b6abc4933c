#include "viewer/PdfTitle.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// A text string of PDF: UTF-16 big-endian with its byte order mark, in hex.
QByteArray textString(const QString &text)
{
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

// The entries but the title of object `number`'s dictionary, without its
// brackets, where the object is a plain dictionary; empty otherwise.
QByteArray infoEntries(const QByteArray &pdf, int number)
{
    const QRegularExpression object(u"(?:^|[\\r\\n ])%1 0 obj\\s*<<"_s.arg(number));
    const QString head = QString::fromLatin1(pdf);
    const QRegularExpressionMatch found = object.match(head);
    if (!found.hasMatch()) {
        return {};
    }
    const qsizetype from = found.capturedEnd();
    const qsizetype to = pdf.indexOf(">>", from);
    if (to < 0) {
        return {};
    }
    // The old title goes; a title this cannot tell the end of takes the other entries with it.
    static const QRegularExpression oldTitle(u"/Title\\s*(?:<[0-9A-Fa-f\\s]*>|\\([^()\\\\]*\\))"_s);
    QString entries = QString::fromLatin1(pdf.mid(from, to - from));
    entries.remove(oldTitle);
    if (entries.contains(u"<<"_s) || entries.contains(u"/Title"_s)) {
        return {};
    }
    return entries.trimmed().toLatin1();
}

} // namespace

QByteArray pdfWithTitle(const QByteArray &pdf, const QString &title)
{
    const qsizetype startxrefAt = pdf.lastIndexOf("startxref");
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    if (!pdf.startsWith("%PDF-") || title.isEmpty() || startxrefAt < 0 || trailerAt < 0 || trailerAt > startxrefAt) {
        return pdf;
    }
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startxrefAt - trailerAt));
    static const QRegularExpression sizeEntry(u"/Size\\s+(\\d+)"_s);
    static const QRegularExpression rootEntry(u"/Root\\s+(\\d+\\s+\\d+\\s+R)"_s);
    static const QRegularExpression infoEntry(u"/Info\\s+(\\d+)\\s+0\\s+R"_s);
    static const QRegularExpression idEntry(u"/ID\\s*(\\[[^\\]]*\\])"_s);
    static const QRegularExpression offset(u"^startxref\\s+(\\d+)"_s);
    const QRegularExpressionMatch size = sizeEntry.match(trailer);
    const QRegularExpressionMatch root = rootEntry.match(trailer);
    const QRegularExpressionMatch previous = offset.match(QString::fromLatin1(pdf.mid(startxrefAt, 64)));
    if (!size.hasMatch() || !root.hasMatch() || !previous.hasMatch()) {
        return pdf;
    }
    const QRegularExpressionMatch oldInfo = infoEntry.match(trailer);
    const QByteArray kept = oldInfo.hasMatch() ? infoEntries(pdf, oldInfo.captured(1).toInt()) : QByteArray();
    const QRegularExpressionMatch id = idEntry.match(trailer);

    const int number = size.captured(1).toInt();
    QByteArray out = pdf;
    if (!out.endsWith('\n')) {
        out.append('\n');
    }
    const qsizetype infoAt = out.size();
    out += QByteArray::number(number) + " 0 obj\n<</Title " + textString(title);
    if (!kept.isEmpty()) {
        out += '\n' + kept;
    }
    out += ">>\nendobj\n";
    const qsizetype xrefAt = out.size();
    out += "xref\n" + QByteArray::number(number) + " 1\n";
    out += QByteArray::number(infoAt).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(number + 1) + " /Root " + root.captured(1).toLatin1() + " /Info " +
           QByteArray::number(number) + " 0 R /Prev " + previous.captured(1).toLatin1();
    if (id.hasMatch()) {
        out += " /ID " + id.captured(1).toLatin1();
    }
    out += ">>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

} // namespace tevrolan
