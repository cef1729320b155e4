// Binding controls to a controller's knobs: the menu, the keys and the actions that ask
// the caller to learn or forget, and the binding's words on what the user sees.
#pragma once

#include <QKeyEvent>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <string>

struct PnPanel;

namespace vimbrel::panel {

// The strips' buttons that can be bound, by the names they are learned by.
inline constexpr const char* kLearnableStripButtons[] = {"transportPlay", "transportStop",
                                                         "transportFromTop", "linkButton"};

// The name `widget` (or the control or strip button it lies in) is learned by, or empty
// when it cannot be bound or the panel has no learn handler.
std::string learnName(const PnPanel* panel, const QWidget* widget);
// The widget a name is learned by: a control, or one of the strips' buttons; null for none.
QWidget* learnWidget(const PnPanel* panel, const std::string& name);
// Calls the learn handler with the name and the action, from the event loop (soon, not now).
void askLearnHandler(PnPanel* panel, const std::string& name, int action);
// The menu of "Learn MIDI", "Forget MIDI", "Save MIDI map…", "Load MIDI map…" for the
// widget, opened at a point on the screen; false when the widget cannot be bound.
bool openLearnMenu(PnPanel* panel, QWidget* widget, QPoint globalPos);
// The learn keys (Control+K, Control+Shift+K) and the menu's keys (Menu, Shift+F10) on
// the focused widget; true when the key was one of them and has been acted on.
bool learnKeyPressed(PnPanel* panel, QKeyEvent* event);
// Whether the named target is bound, as PnSetControlNote last said.
bool learnBound(const PnPanel* panel, const std::string& name);
// A strip's button's description as the strip words it, with its binding's words after it;
// the strip sets its button's description through this, so that a note stays on.
void describeStripButton(QWidget* button, const QString& description);
// A strip's button's note: on the tooltip's last line and after its description.
void setStripButtonNote(QWidget* button, const QString& note);
void setStripButtonBound(QWidget* button, bool bound);

}  // namespace vimbrel::panel
