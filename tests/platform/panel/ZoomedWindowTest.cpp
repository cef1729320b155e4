// The drum machine's real window on a real X server (run under xvfb-run): at twice
// the panel's size it looks like the panel at its own size, scaled up, and not like
// a blurred bitmap of it.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QtTest>

#include <cmath>

#include "engine/EngineState.h"
#include "panel/ControlPlacements.h"
#include "panel/ControlSet.h"
#include "panel/PanelHandle.h"
#include "platform/panel/PanelWidgets.h"

namespace {

void ignoreKeys(void*, int, int, std::uint32_t) {}

// Mean absolute difference of two images of one size, over the colour channels, 0..255.
double meanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

// How much of an image's detail lies in its finest scale: the mean difference between
// neighbouring pixels. A bitmap scaled up by two has about half that of one drawn sharp.
double sharpness(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 1; x < image.width(); ++x)
      sum += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y)));
  return sum / (double(image.width() - 1) * image.height());
}

}  // namespace

class ZoomedWindowTest : public QObject {
  Q_OBJECT

  QImage shot(const QSize& size) {
    panel()->window->resize(size);
    if (!QTest::qWaitFor([&] { return panel()->window->size() == size; }, 5000)) return QImage();
    QTest::qWait(300);  // the X server has the new size and the repaint
    const QPixmap pixels = panel()->window->screen()->grabWindow(panel()->window->winId(), 0, 0,
                                                                 size.width(), size.height());
    return pixels.toImage().convertToFormat(QImage::Format_RGB32);
  }

  static PnPanel* panel() { return panelHandle; }

 private slots:
  void initTestCase() {
    panelHandle = PnCreate("Vimbrel 2 - The Sequencer", ignoreKeys, &panelHandle);
    QVERIFY(panelHandle);
    addControls(panelHandle);
    setBassDrumStartValues();
    PnPlaceControls(panelHandle, kControlCount, controlPlacements.data());
    PnAdvanceAll(0);
    QVERIFY(QTest::qWaitForWindowExposed(panel()->window));
  }

  void cleanupTestCase() { PnDestroy(panelHandle); }

  void twiceTheSizeLooksLikeTheOwnSizeScaledUp() {
    const QImage small = shot(QSize(960, 241));
    QCOMPARE(small.size(), QSize(960, 241));
    QCOMPARE(panel()->zoom, 1.0);
    const QImage large = shot(QSize(1920, 482));
    QCOMPARE(large.size(), QSize(1920, 482));
    QCOMPARE(panel()->zoom, 2.0);
    const QString keep = qEnvironmentVariable("VIMBREL_KEEP_SHOTS");
    if (!keep.isEmpty()) {
      small.save(keep + QStringLiteral("/window-960.png"));
      large.save(keep + QStringLiteral("/window-1920.png"));
    }
    const QImage down = large.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = meanDifference(small, down);
    qInfo("mean difference after scaling down: %.2f of 255", difference);
    QVERIFY2(difference < 6.0, qPrintable(QString::number(difference)));
    // Drawn sharp, not scaled up: the large image's neighbouring pixels differ well
    // more than those of the small one scaled up as a bitmap.
    const QImage blurred =
        small.scaled(large.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double sharp = sharpness(large), soft = sharpness(blurred);
    qInfo("detail: drawn %.2f, bitmap scaled %.2f", sharp, soft);
    QVERIFY2(sharp > soft * 1.25, qPrintable(QStringLiteral("%1 vs %2").arg(sharp).arg(soft)));
  }
};

QTEST_MAIN(ZoomedWindowTest)
#include "ZoomedWindowTest.moc"
