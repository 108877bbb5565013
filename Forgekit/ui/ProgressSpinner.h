#pragma once

#include <QWidget>

class QTimer;

namespace forgekit {

/// A small indeterminate progress indicator: a ring of fading spokes that turns while it is visible.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int side = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_step = 0;
    QTimer* m_timer;
};

} // namespace forgekit
