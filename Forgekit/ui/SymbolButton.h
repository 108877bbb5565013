#pragma once

#include "Forgekit/ui/Color.h"

#include <QAbstractButton>
#include <QString>

namespace forgekit {

/// A plain button whose whole label is one of the kit's symbols: no background, a little brighter while
/// the pointer is over it, dimmed while disabled. A checkable one shows a faint rounded background while
/// on.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, const forgekit::Color& color, int side, QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbol; }
    void setColor(const forgekit::Color& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    forgekit::Color m_color;
    int m_side;
    bool m_hovering = false;
};

} // namespace forgekit
