// The panel's look: the palette and the fonts every control paints with.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace vimbrel::panel {

// Colours and fonts shared by the controls.
namespace look {

// The panel's palette: a dark hardware front plate with amber and orange lights.
inline const QColor kBackground(0x17, 0x18, 0x1b);
inline const QColor kSectionTop(0x27, 0x29, 0x2e);
inline const QColor kSectionBottom(0x20, 0x22, 0x26);
inline const QColor kSectionBorder(0x3a, 0x3e, 0x45);
inline const QColor kCaption(0xe8, 0x9b, 0x3c);
inline const QColor kLabel(0xb4, 0xb9, 0xc1);
inline const QColor kAccent(0xff, 0x8c, 0x2a);
inline const QColor kArcTrack(0x48, 0x4c, 0x54);
inline const QColor kEdit(0x3f, 0xb6, 0xff);
inline const QColor kLcd(0xff, 0xb0, 0x40);
inline const QColor kFocus(0x7f, 0xd4, 0xff);  // the keyboard focus ring

QColor background();
QFont font(qreal pixelSize, bool bold = false);
QFont monoFont(qreal pixelSize, bool bold = true);
// A font of the given pixel size whose text fits width; narrower, then smaller if needed.
QFont fittingFont(const QString& text, qreal pixelSize, bool bold, qreal width,
                  qreal minPixels = 6);

}  // namespace look

}  // namespace vimbrel::panel
