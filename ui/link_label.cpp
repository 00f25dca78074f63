/*
 * Paints the label's text in the palette's link colour as left-aligned lines, centred vertically
 * in the widget. lines() is the single wrapping routine: textSize() measures its output for
 * sizeHint() and sizeToContent(), and paintEvent() runs it again at the widget's current width, so
 * measuring and drawing break the text the same way for the same width.
 */
#include "ui/link_label.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// Wide enough that sizeHint() gets ordinary text on one line, so the hint is the unwrapped size.
constexpr int Unbounded = 1 << 20;

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

} // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

QStringList LinkLabel::lines(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    // No line may start inside the trailing dots: they and the character before them are one.
    qsizetype dots = m_text.size();
    while (dots > 0 && m_text.at(dots - 1) == QLatin1Char('.'))
        --dots;
    // A line that would reach past this index is cut here: for "C:/a/b..." lastBreak is 5, so "b"
    // moves on to the next line with its dots.
    const qsizetype lastBreak = dots - 1;

    QStringList result;
    qsizetype start = 0;
    while (start < m_text.size()) {
        qsizetype end = start + 1; // at least one character on a line, however narrow
        while (end < m_text.size() &&
               metrics.horizontalAdvance(m_text.mid(start, end + 1 - start)) <= width)
            ++end;
        // end is now the first character that did not fit; stepping back is skipped when it would
        // leave the line empty.
        if (end < m_text.size() && m_text.at(end).isLowSurrogate() && end - 1 > start)
            --end; // never between the halves of a character
        if (end == m_text.size()) {
            result.append(m_text.mid(start));
            break;
        }
        // The lastBreak > start test keeps at least one character on this line.
        if (end > lastBreak && lastBreak > start)
            end = lastBreak;
        // A break just after a separator in the line's second half reads better.
        for (qsizetype at = end - 1; at > start + (end - start) / 2; --at) {
            // Only the upper half is searched, so a separator near the start never leaves a
            // near-empty line: with start 0 and end 20, a '/' at 14 ends the line at 15.
            if (isSeparator(m_text.at(at))) {
                end = at + 1;
                break;
            }
        }
        result.append(m_text.mid(start, end - start));
        start = end;
    }
    return result;
}

QSize LinkLabel::textSize(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    const QStringList shown = lines(width);
    for (const QString& line : shown)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return {widest, metrics.lineSpacing() * static_cast<int>(shown.size())};
}

QSize LinkLabel::sizeHint() const
{
    return textSize(Unbounded);
}

void LinkLabel::sizeToContent(int maxWidth)
{
    const QSize content = textSize(maxWidth);
    const int centre = y() + height() / 2;
    setGeometry(x(), centre - content.height() / 2, std::min(content.width(), maxWidth),
                content.height());
}

void LinkLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Link));
    const QFontMetrics metrics = fontMetrics();
    const QStringList shown = lines(width());
    int y = (height() - metrics.lineSpacing() * static_cast<int>(shown.size())) / 2;
    for (const QString& line : shown) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}
