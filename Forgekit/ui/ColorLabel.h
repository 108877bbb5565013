#pragma once

#include "Forgekit/ui/Color.h"

#include <QString>
#include <QWidget>

namespace forgekit {

/// One line of text in a colour of the kit (resolved where and when it is drawn, so it follows the
/// appearance), elided where it does not fit. Its accessible name is its text.
class ColorLabel : public QWidget {
    Q_OBJECT
public:
    ColorLabel(const QFont& font, const forgekit::Color& color, Qt::TextElideMode elide = Qt::ElideRight,
               QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const forgekit::Color& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

    void changeEvent(QEvent* event) override;

private:
    void measure();

    QString m_text;
    forgekit::Color m_color;
    Qt::TextElideMode m_elide;
    // Layouts ask for the hints often; shaping the text each time would dominate scrolling.
    QSize m_hint;
    QSize m_minimumHint;
};

} // namespace forgekit
