// The cast-iron panel over a picture of known particles: it rates them, draws them by class, leaves one out on a
// click and puts it back, parts two fused nodules along a drawn line, and hands its lines and histograms to the
// report; a cast iron is offered no carbon.

#include "measure/GraphiteRating.h"
#include "viewer/micrograph/CastIronPanel.h"
#include "viewer/micrograph/FigurePage.h"
#include "viewer/micrograph/MeasurementFile.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographPicture.h"
#include "viewer/micrograph/MicrographReport.h"
#include "viewer/micrograph/MicrographWindow.h"
#include "viewer/micrograph/PhasePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

// Nine nodules of 40 µm, three flakes and two pairs of nodules of 60 µm, at 1 µm/px.
QImage castIronPicture()
{
    QImage picture(640, 400, QImage::Format_Grayscale8);
    picture.fill(205);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    for (int i = 0; i < 9; ++i) {
        painter.drawEllipse(QPointF(60 + 60 * (i % 3), 60 + 80 * (i / 3)), 20, 20);
    }
    for (int i = 0; i < 3; ++i) {
        painter.drawRect(QRectF(260, 50 + 60 * i, 120, 5));
    }
    // Two nodules touching at a neck of 50 px: parted automatically, each part round.
    painter.drawEllipse(QPointF(460, 100), 30, 30);
    painter.drawEllipse(QPointF(510, 100), 30, 30);
    // Two fused deeper, at a neck almost as wide as they are: one rounded particle until a line parts it.
    painter.drawEllipse(QPointF(478, 300), 30, 30);
    painter.drawEllipse(QPointF(512, 300), 30, 30);
    return picture;
}

// What a model would be saved as: equal files, equal models.
QByteArray savedForm(const Measurements &measurements)
{
    MeasurementFile file;
    file.picturePath = u"picture"_s;
    file.state = measurements.state();
    return file.toJson();
}

} // namespace

class TestCastIronPanel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ratesAndCorrects();
    void newPictureDropsTheRating();
    void reportAndNoCarbon();
    void opensRatedForTheGraphiteFigures_data();
    void opensRatedForTheGraphiteFigures();
    void atlasFigureOpensRated();
    void correctionsUndoneSavedAndReported();
    void everyFormItsOwnColour();
};

void TestCastIronPanel::ratesAndCorrects()
{
    Measurements measurements;
    measurements.setPicture(castIronPicture());
    measurements.setCalibration(1.0, u"тест"_s);
    CastIronPanel panel(&measurements);
    QVERIFY(!measurements.isCastIron());
    panel.findChild<QPushButton *>(u"RateGraphite"_s)->click();
    QVERIFY(measurements.isCastIron());
    const GraphiteRating &rating = panel.rating();
    QVERIFY(rating.valid);
    // Nine nodules, three flakes, the touching pair parted, the fused one whole.
    QCOMPARE(rating.counted, 15);
    QCOMPARE(rating.nodules, 12);
    QCOMPARE(rating.formCount[size_t(GraphiteForm::I)], 3);
    QVERIFY(!measurements.overlay().particleTint.isNull());
    // The nodule in the colour of form VI.
    const QColor drawn = measurements.overlay().particleTint.pixelColor(60, 60);
    const QColor formSix = CastIronPanel::particleColour(ParticleStatus::Counted, GraphiteForm::VI);
    QVERIFY(std::abs(drawn.red() - formSix.red()) <= 2 && std::abs(drawn.green() - formSix.green()) <= 2 &&
            std::abs(drawn.blue() - formSix.blue()) <= 2 && drawn.alpha() > 100);
    QVERIFY(!measurements.castIronLines().isEmpty());
    QVERIFY(measurements.castIronLines().first().contains(u"сфероидизации"_s));
    QVERIFY(!measurements.castIronPlots().isNull());
    QVERIFY(panel.findChild<QLabel *>(u"GraphiteResult"_s)->text().contains(u"на мм²"_s));

    // A click leaves the nodule out; a second one puts it back.
    QVERIFY(panel.toggleParticleAt(QPointF(60, 60)));
    QCOMPARE(panel.rating().excluded, 1);
    QCOMPARE(panel.rating().counted, 14);
    QVERIFY(panel.toggleParticleAt(QPointF(65, 62)));
    QCOMPARE(panel.rating().excluded, 0);
    QVERIFY(!panel.toggleParticleAt(QPointF(600, 20)));

    // A line across the neck parts the fused pair into two nodules; the particle left out stays out.
    QVERIFY(panel.toggleParticleAt(QPointF(60, 60)));
    panel.partAlong(QLineF(495, 250, 495, 350));
    QCOMPARE(panel.rating().counted, 15);
    QCOMPARE(panel.rating().nodules, 12);
    QCOMPARE(panel.rating().excluded, 1);
}

// The six forms of ISO 945-1 each in a colour of its own, the crabs of form II among them.
void TestCastIronPanel::everyFormItsOwnColour()
{
    QList<QRgb> colours;
    for (int form = 1; form <= 6; ++form) {
        const QRgb colour = CastIronPanel::particleColour(ParticleStatus::Counted, GraphiteForm(form)).rgb();
        QVERIFY2(!colours.contains(colour), qPrintable(QString::number(form)));
        colours.append(colour);
    }
}

void TestCastIronPanel::newPictureDropsTheRating()
{
    Measurements measurements;
    measurements.setPicture(castIronPicture());
    measurements.setCalibration(1.0, u"тест"_s);
    CastIronPanel panel(&measurements);
    panel.rate();
    QVERIFY(panel.rating().valid);
    QImage other(100, 100, QImage::Format_Grayscale8);
    other.fill(200);
    measurements.setPicture(other);
    QVERIFY(!panel.rating().valid);
    QVERIFY(measurements.overlay().particleTint.isNull());
    QVERIFY(measurements.castIronLines().isEmpty());
}

// The report carries the rating's line and its plotted histograms under the text; the phase share of a cast iron
// comes without a carbon content, in the panel and in the report.
void TestCastIronPanel::reportAndNoCarbon()
{
    const QImage picture = castIronPicture();
    const MicrographPicture shown(picture);
    Measurements measurements;
    measurements.setPicture(picture);
    measurements.setCalibration(1.0, u"тест"_s);
    PhasePanel counting(&measurements);
    counting.findChild<QCheckBox *>(u"ShowPhase"_s)->setChecked(true);
    QVERIFY(counting.findChild<QLabel *>(u"PhaseResult"_s)->text().contains(u"Углерод"_s));
    QVERIFY(MicrographReport(u"Сталь"_s, 100.0, shown, measurements).lines().join(u' ').contains(u"Углерод"_s));
    const int plain = MicrographReport(u"Чугун"_s, 100.0, shown, measurements).compose().height();

    CastIronPanel panel(&measurements);
    panel.rate();
    const QString phase = counting.findChild<QLabel *>(u"PhaseResult"_s)->text();
    QVERIFY2(!phase.contains(u"Углерод ≈"_s), qPrintable(phase));
    const MicrographReport report(u"Чугун"_s, 100.0, shown, measurements);
    const QString lines = report.lines().join(u'\n');
    QVERIFY2(!lines.contains(u"Углерод"_s), qPrintable(lines));
    QVERIFY(lines.contains(u"степень сфероидизации"_s));
    QVERIFY(report.compose().height() > plain + 50);
}

void TestCastIronPanel::opensRatedForTheGraphiteFigures_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("rated");
    QTest::addColumn<bool>("castIron");
    QTest::newRow("30") << u"Фиг. 30. Включения пластинчатого графита, до травления. х200"_s << true << true;
    QTest::newRow("31") << u"Фиг. 31. Графитные включения в микроструктуре чугуна до травления"_s << true << true;
    QTest::newRow("32") << u"Фиг. 32. Серый чугун после травления"_s << false << true;
    QTest::newRow("36") << u"Фиг. 36. Высокопрочный чугун с шаровидным графитом"_s << true << true;
    QTest::newRow("37") << u"Фиг. 37. Эталоны микроструктуры чугуна"_s << true << true;
    QTest::newRow("38") << u"Фиг. 38. Эталоны микроструктуры чугуна"_s << false << true;
    QTest::newRow("39") << u"Фиг. 39. Ковкий чугун"_s << true << true;
    QTest::newRow("20") << u"Фиг. 20. Сталь. х200"_s << false << false;
}

void TestCastIronPanel::opensRatedForTheGraphiteFigures()
{
    QFETCH(QString, caption);
    QFETCH(bool, rated);
    QFETCH(bool, castIron);
    QCOMPARE(CastIronPanel::ratesOnOpening(caption), rated);
    QCOMPARE(CastIronPanel::isCastIronCaption(caption), castIron);
    Measurements measurements;
    measurements.setCalibration(1.0, u"тест"_s);
    CastIronPanel panel(&measurements);
    panel.rateWhenShown(CastIronPanel::ratesOnOpening(caption));
    measurements.setPicture(QImage()); // still decoding
    QVERIFY(!panel.rating().valid);
    measurements.fillInPicture(castIronPicture());
    QCOMPARE(panel.rating().valid, rated);
}

// Figure 36 opened from its page, as a click on the picture opens it: the window rates its graphite as soon as the
// whole picture is in, at the scale its page gives.
void TestCastIronPanel::atlasFigureOpensRated()
{
    const QString page = qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/texts/fig36.htm"_s;
    if (!QFileInfo::exists(page)) {
        QSKIP("the sample atlas is not built into the program folder");
    }
    QPointer<MicrographWindow> window = MicrographWindow::open(readFigurePage(page), {}, nullptr);
    QVERIFY(window);
    auto *panel = window->findChild<CastIronPanel *>();
    QVERIFY(panel);
    QTRY_VERIFY_WITH_TIMEOUT(panel->rating().valid, 20000);
    QVERIFY(panel->rating().nodularityByArea > 80.0);
    QVERIFY(window->findChild<QLabel *>(u"GraphiteResult"_s)->text().contains(u"сфероидизации"_s));
    delete window;
}

// The rating asked for, a particle left out and a pair parted are each one step to undo and redo, are saved in the
// measurement file and come back from it rated alike; the report's PDF carries the rating and its histograms as text.
void TestCastIronPanel::correctionsUndoneSavedAndReported()
{
    QTemporaryDir temp;
    const QString picture = temp.filePath(u"iron.png"_s);
    QVERIFY(castIronPicture().save(picture));
    MicrographWindow *window = MicrographWindow::openFile(picture, {}, nullptr);
    Measurements *model = window->measurements();
    QTRY_VERIFY(!model->picture().isNull());
    model->setCalibration(1.0, u"введен вручную"_s);
    auto *panel = window->findChild<CastIronPanel *>();
    QUndoStack *stack = model->undoStack();
    QList<QByteArray> states{savedForm(*model)};
    QList<int> counted{panel->rating().counted};
    QStringList named;
    const auto step = [&](auto edit) {
        edit();
        states.append(savedForm(*model));
        counted.append(panel->rating().counted);
        named.append(stack->undoText());
    };
    step([&] { window->findChild<QPushButton *>(u"RateGraphite"_s)->click(); });
    step([&] { QVERIFY(panel->toggleParticleAt(QPointF(60, 60))); });
    step([&] { panel->partAlong(QLineF(495, 250, 495, 350)); });
    QCOMPARE(named, QStringList({u"оценку графита"_s, u"исключение включения"_s, u"разделение включений"_s}));
    QCOMPARE(counted, QList<int>({0, 15, 14, 15}));
    QCOMPARE(panel->rating().excluded, 1);
    QVERIFY(model->isCastIron());
    for (qsizetype i = states.size() - 1; i > 0; --i) {
        stack->undo();
        QCOMPARE(savedForm(*model), states.at(i - 1));
        QCOMPARE(panel->rating().counted, counted.at(i - 1));
    }
    // Undone to before the rating: nothing of it is left over the picture or for the report.
    QVERIFY(model->overlay().particleTint.isNull());
    QVERIFY(model->castIronLines().isEmpty());
    QVERIFY(!model->isCastIron());
    for (qsizetype i = 1; i < states.size(); ++i) {
        stack->redo();
        QCOMPARE(savedForm(*model), states.at(i));
        QCOMPARE(panel->rating().counted, counted.at(i));
    }

    const QString file = temp.filePath(u"iron.tvizm"_s);
    QVERIFY(window->saveMeasurements(file));
    const CastIronState saved = MeasurementFile::load(file).state.castIron;
    QVERIFY(saved.rated && !saved.matrix);
    QCOMPARE(saved.cuts, QList<QLineF>({QLineF(495, 250, 495, 350)}));
    QCOMPARE(saved.leftOut, QList<QPointF>({QPointF(60, 60)}));
    MicrographWindow *again = MicrographWindow::openFile(file, {}, nullptr);
    auto *reopened = again->findChild<CastIronPanel *>();
    QTRY_VERIFY(reopened->rating().valid);
    QCOMPARE(savedForm(*again->measurements()), states.constLast());
    QCOMPARE(reopened->rating().counted, 15);
    QCOMPARE(reopened->rating().excluded, 1);
    QCOMPARE(reopened->rating().nodules, panel->rating().nodules);
    QVERIFY(!again->measurements()->isModified());

    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (pdftotext.isEmpty()) {
        delete again;
        delete window;
        QSKIP("pdftotext (poppler-utils) is not installed");
    }
    // The phase share looked at too: a cast iron's report has it without a carbon content.
    model->setTintShown(true);
    const QString pdf = temp.filePath(u"iron.pdf"_s);
    window->saveFigure(pdf);
    QProcess process;
    process.start(pdftotext, {pdf, u"-"_s});
    QVERIFY(process.waitForFinished(30000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput()).simplified();
    for (const QString &expected :
         {u"степень сфероидизации"_s, u"Класс размера (ISO 945-1)"_s, u"Округлость (ISO 945-4)"_s, u"A_A ="_s}) {
        QVERIFY2(text.contains(expected), qPrintable(expected + u"\n---\n"_s + text));
    }
    QVERIFY2(!text.contains(u"Углерод"_s), qPrintable(text));
    delete again;
    delete window;
}

QTEST_MAIN(TestCastIronPanel)
#include "tst_castironpanel.moc"
