#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <vector>

class QButtonGroup;

namespace forgekit {

/// A row of exclusive segments, one of which is chosen; each segment is a checkable button of its own with
/// its own help text. Arrow keys move the choice. To a screen reader, a group of radio buttons.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString title;
        QString toolTip;
        /// The segment button's object name.
        QString objectName;
    };

    explicit SegmentedControl(const std::vector<Segment>& segments, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    /// Chooses the segment without announcing it; an index of no segment shows none chosen.
    void setCurrentIndex(int index);
    QAbstractButton* segment(int index) const;
    int count() const { return static_cast<int>(m_buttons.size()); }

signals:
    /// The user chose another segment.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    std::vector<QAbstractButton*> m_buttons;
    QButtonGroup* m_group;
    int m_current = -1;
};

} // namespace forgekit
