// The Qt peers behind the layer's objects. Only the Qt backend sees this.
#pragma once

#include "forms/Control.h"
#include "forms/Form.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace forms {

struct TNativeControl {
    QWidget* widget;
};

struct TNativeForm {
    QWidget* widget;
};

namespace qt {

// Layer strings are bytes in the system's 8-bit encoding.
inline QString FromBytes(const std::string& bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string ToBytes(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// The window that every box and dialog belongs to: the main form's, or none
// before there is one.
QWidget* MainWindow();

// The command line as the process entry handed it over.
int ArgCount();
char** ArgValues();

// Places a control's widget on its form at the row's place and size.
void Place(QWidget* widget, const TComponentDesc& desc);

// Sets the text of a label or panel, keeping what screen readers hear of it
// up to date.
void ShowText(QLabel* label, const QString& text);
// Gives screen readers text as what a label or panel shows, when it differs
// from the control's name.
void Describe(QLabel* label, const QString& text);

} // namespace qt
} // namespace forms
