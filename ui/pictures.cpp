/*
 * Draws every picture of the program with QPainter into transparent pixmaps when it is asked for,
 * so no image file is read. Two helpers make the canvas: paintSquare maps a logical square of a
 * given number of units onto the requested pixel size, so one drawing serves every resolution,
 * while paintRect paints straight in pixels for the fixed-size band pictures. Small painters in
 * the anonymous namespace draw shapes in a 16-, 24- or 256-unit square, and the public functions
 * combine them. The icon functions add one pixmap per size to a QIcon, and the band pictures share
 * paintBand so that they join.
 */
#include "ui/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace pictures {

namespace {

// House colours: the blue of the bands, an orange accent, and the green and red of the signs.
const QColor BandTop{0x2f, 0x6f, 0xc0};
const QColor BandBottom{0x1b, 0x4a, 0x93};
const QColor Accent{0xf2, 0x8c, 0x28};
const QColor SkyBlue{0x4a, 0x90, 0xd9};
const QColor Green{0x2e, 0x9e, 0x44};
const QColor DarkGreen{0x1e, 0x6e, 0x2f};
const QColor Red{0xd3, 0x3a, 0x2c};
const QColor DarkRed{0x99, 0x22, 0x18};
const QColor Outline{0x4f, 0x5d, 0x70};

// A transparent, device-independent canvas painted in a logical square of `units` units.
QPixmap paintSquare(int size, qreal units, const std::function<void(QPainter&)>& paint)
{
    // A new QPixmap's contents are undefined, so the fill is needed before painting; without it,
    // stray pixels would show around every shape.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Here size is an int and units a qreal, so the factor is fractional where it must be. Size 32
    // on 16 units gives 2, so the point (8, 8) lands on pixel (16, 16); size 24 on 16 units gives
    // 1.5.
    painter.scale(size / units, size / units);
    paint(painter);
    return pixmap;
}

// Unlike paintSquare, there is no scaling: the caller draws in the pixels of `size`. Text
// antialiasing is turned on as well because these pictures carry text.
QPixmap paintRect(QSize size, const std::function<void(QPainter&)>& paint)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter);
    return pixmap;
}

// The blue band behind banner, logo and strip: a vertical gradient, the same in every column, so
// the three pictures join without a seam however the strip is stretched.
void paintBand(QPainter& painter, QSize size)
{
    QLinearGradient gradient(0, 0, 0, size.height());
    // The top is lightened, the base colour is reached at 55% of the height, and the darker colour
    // at the bottom.
    gradient.setColorAt(0.0, BandTop.lighter(115));
    gradient.setColorAt(0.55, BandTop);
    gradient.setColorAt(1.0, BandBottom);
    painter.fillRect(QRect(QPoint(0, 0), size), gradient);
    // The accent covers the last three rows: for a height of 71, rows 68 to 70.
    painter.fillRect(QRect(0, size.height() - 3, size.width(), 3), Accent);
}

// A pixel size, rather than a point size, keeps the text inside the fixed pixel boxes whatever the
// screen's resolution.
QFont pixelFont(int pixels, bool bold)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A sheet of paper with a folded corner, in a 16-unit square.
void paintPage(QPainter& painter)
{
    QPainterPath page;
    // The corner is cut diagonally from (9, 1.5) to (12.5, 5). The half-unit coordinates centre
    // the one-unit pen on pixel centres at scale 1, so the edges stay sharp.
    page.moveTo(2.5, 1.5);
    page.lineTo(9.0, 1.5);
    page.lineTo(12.5, 5.0);
    page.lineTo(12.5, 14.5);
    page.lineTo(2.5, 14.5);
    page.closeSubpath();
    painter.setPen(QPen(Outline, 1.0));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    // The fold path is left open: its fill is closed implicitly, and its diagonal is already
    // stroked by the page outline.
    QPainterPath fold;
    fold.moveTo(9.0, 1.5);
    fold.lineTo(9.0, 5.0);
    fold.lineTo(12.5, 5.0);
    painter.setBrush(QColor(0xdd, 0xe3, 0xea));
    painter.drawPath(fold);
    painter.setPen(QPen(SkyBlue, 1.0));
    // Two text lines, the second shorter, suggest writing on the page.
    painter.drawLine(QPointF(4.5, 7.5), QPointF(10.5, 7.5));
    painter.drawLine(QPointF(4.5, 9.5), QPointF(8.5, 9.5));
}

// A round badge in the lower right corner of a 16-unit square.
void paintBadge(QPainter& painter, const QColor& fill, const QColor& rim)
{
    painter.setPen(QPen(rim, 0.8));
    painter.setBrush(fill);
    // Centred at (11.5, 11.5) with radius 4.2, the disc spans 7.3 to 15.7, so it stays inside the
    // square. It covers the page's lower right corner because callers draw it after the page.
    painter.drawEllipse(QPointF(11.5, 11.5), 4.2, 4.2);
}

void paintPlus(QPainter& painter)
{
    paintBadge(painter, Green, DarkGreen);
    // Flat caps end each bar exactly at its endpoints, 2.3 units either side of the centre, well
    // inside the 4.2 radius.
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(11.5, 9.2), QPointF(11.5, 13.8));
    painter.drawLine(QPointF(9.2, 11.5), QPointF(13.8, 11.5));
}

void paintCross(QPainter& painter)
{
    paintBadge(painter, Red, DarkRed);
    painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(9.9, 9.9), QPointF(13.1, 13.1));
    painter.drawLine(QPointF(13.1, 9.9), QPointF(9.9, 13.1));
}

// A filled disc with a white letter, for About, Help and the question-mark sign.
void paintLetterDisc(QPainter& painter, qreal units, const QString& letter)
{
    // The highlight sits up and to the left of centre: for 16 units, the gradient is centred at
    // (5.6, 4.8) with a radius of 12.8.
    QRadialGradient gradient(units * 0.35, units * 0.3, units * 0.8);
    gradient.setColorAt(0.0, SkyBlue.lighter(130));
    gradient.setColorAt(1.0, BandBottom);
    painter.setPen(QPen(BandBottom.darker(130), units / 16.0));
    painter.setBrush(gradient);
    // The margin equals the rim pen's width, so half the pen lies outside the disc and still stays
    // in the square. For 16 units, the disc runs from 1 to 15 and its rim from 0.5 to 15.5.
    const qreal margin = units / 16.0;
    painter.drawEllipse(QRectF(margin, margin, units - 2 * margin, units - 2 * margin));
    QFont font;
    font.setBold(true);
    // The letter is 72% of the square and is scaled with the painter. 16 units give qRound(11.52)
    // = 12, which is 24 pixels in the 2x pixmap; 48 units give 35.
    font.setPixelSize(qRound(units * 0.72));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, units, units), Qt::AlignCenter, letter);
}

void paintGlobe(QPainter& painter)
{
    painter.setPen(QPen(BandBottom, 1.0));
    painter.setBrush(SkyBlue.lighter(140));
    // The outer circle spans 1.5 to 14.5, exactly where the centre lines end. The parallels at 4.8
    // and 11.2 stop slightly inside the outline, which at those heights reaches about 2.34 and
    // 13.66.
    painter.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(8, 8), 3.0, 6.5);
    painter.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    painter.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    painter.drawLine(QPointF(2.8, 4.8), QPointF(13.2, 4.8));
    painter.drawLine(QPointF(2.8, 11.2), QPointF(13.2, 11.2));
}

void paintWrench(QPainter& painter)
{
    // Save and restore confine the translate and rotate to the wrench, leaving the caller's scale
    // from paintSquare in force for anything drawn afterwards.
    painter.save();
    painter.translate(8, 8);
    // Coordinates now run from the square's centre, and a positive angle turns clockwise on screen
    // because y grows downwards.
    painter.rotate(45);
    QPainterPath wrench;
    wrench.addRoundedRect(QRectF(-1.4, -1.0, 2.8, 8.2), 1.2, 1.2);
    QPainterPath head;
    head.addEllipse(QPointF(0, -3.6), 3.6, 3.6);
    QPainterPath jaw;
    jaw.addRect(QRectF(-1.3, -7.6, 2.6, 3.8));
    // The handle runs from y -1 to 7.2 and the round head from -7.2 to 0. The jaw rectangle, from
    // -7.6 to -3.8, opens the head's mouth. Uniting and subtracting gives one outline, stroked
    // once and without inner seams.
    wrench = wrench.united(head).subtracted(jaw);
    // The gradient runs across the rotated x axis, so the shading lies across the handle, not
    // along it.
    QLinearGradient steel(-4, 0, 4, 0);
    steel.setColorAt(0.0, QColor(0xc8, 0xd0, 0xda));
    steel.setColorAt(1.0, QColor(0x6b, 0x7a, 0x8d));
    painter.setPen(QPen(Outline, 0.8));
    painter.setBrush(steel);
    painter.drawPath(wrench);
    painter.restore();
}

void paintChevron(QPainter& painter)
{
    QPainterPath chevron;
    chevron.moveTo(4.5, 4.0);
    chevron.lineTo(12.0, 4.0);
    // A separate moveTo starts a new subpath, so the top bar and the V below it are not joined.
    chevron.moveTo(4.5, 8.0);
    chevron.lineTo(8.25, 12.0);
    chevron.lineTo(12.0, 8.0);
    // A pale halo keeps the mark visible on dark bars as well as light ones.
    painter.setPen(
        QPen(QColor(255, 255, 255, 170), 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
    // The 1.6-unit stroke over the 3.4-unit halo leaves 0.9 units of halo on each side.
    painter.setPen(QPen(Outline, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

// A red disc with a white cross, in a square of `units` units.
void paintStopSign(QPainter& painter, qreal units)
{
    const qreal c = units / 2;
    QRadialGradient gradient(c * 0.7, c * 0.6, units * 0.7);
    gradient.setColorAt(0.0, Red.lighter(135));
    gradient.setColorAt(1.0, DarkRed);
    painter.setPen(QPen(DarkRed.darker(120), units / 20.0));
    painter.setBrush(gradient);
    // The disc's radius is 0.9 of the half size: for 16 units it spans 0.8 to 15.2, and its
    // 0.8-unit rim spans 0.4 to 15.6.
    painter.drawEllipse(QPointF(c, c), c * 0.9, c * 0.9);
    painter.setPen(QPen(Qt::white, units * 0.13, Qt::SolidLine, Qt::RoundCap));
    // Each arm of the cross reaches d from the centre: for 24 units that is 4.8, drawn with a
    // 3.12-unit pen.
    const qreal d = units * 0.2;
    painter.drawLine(QPointF(c - d, c - d), QPointF(c + d, c + d));
    painter.drawLine(QPointF(c + d, c - d), QPointF(c - d, c + d));
}

// A green arrow pointing right, in a 24-unit square.
void paintArrow(QPainter& painter)
{
    QPainterPath arrow;
    // The arrow is symmetric about y = 12, the square's middle: the shaft runs between 9 and 15
    // and the head between 3.5 and 20.5. Only the mirroring in x is needed for Back.
    arrow.moveTo(2.5, 9.0);
    arrow.lineTo(12.0, 9.0);
    arrow.lineTo(12.0, 3.5);
    arrow.lineTo(21.5, 12.0);
    arrow.lineTo(12.0, 20.5);
    arrow.lineTo(12.0, 15.0);
    arrow.lineTo(2.5, 15.0);
    arrow.closeSubpath();
    QLinearGradient gradient(0, 3, 0, 21);
    gradient.setColorAt(0.0, Green.lighter(150));
    gradient.setColorAt(1.0, DarkGreen);
    painter.setPen(QPen(DarkGreen.darker(130), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    painter.setBrush(gradient);
    painter.drawPath(arrow);
}

// The drawing on the application icon: a page with a triangle and a circle on it, and a green
// badge with a check mark, in a 256-unit square.
void paintAppIcon(QPainter& painter)
{
    // The outline is the 16-unit page enlarged to 256 units, with a 48-unit folded corner.
    QPainterPath page;
    page.moveTo(44, 18);
    page.lineTo(156, 18);
    page.lineTo(204, 66);
    page.lineTo(204, 236);
    page.lineTo(44, 236);
    page.closeSubpath();
    QLinearGradient paper(0, 18, 0, 236);
    paper.setColorAt(0.0, Qt::white);
    paper.setColorAt(1.0, QColor(0xe6, 0xec, 0xf4));
    painter.setPen(QPen(Outline, 8, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    painter.setBrush(paper);
    painter.drawPath(page);
    QPainterPath fold;
    fold.moveTo(156, 18);
    fold.lineTo(156, 66);
    fold.lineTo(204, 66);
    fold.closeSubpath();
    painter.setBrush(QColor(0xc9, 0xd4, 0xe2));
    painter.drawPath(fold);

    QPainterPath triangle;
    triangle.moveTo(70, 190);
    triangle.lineTo(118, 96);
    triangle.lineTo(166, 190);
    triangle.closeSubpath();
    painter.setPen(QPen(BandBottom, 6, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    painter.setBrush(SkyBlue);
    painter.drawPath(triangle);
    painter.setPen(QPen(Accent.darker(130), 6));
    painter.setBrush(Accent);
    // The disc is drawn after the triangle, so it covers part of the triangle's right side.
    painter.drawEllipse(QPointF(150, 112), 30, 30);

    painter.setPen(QPen(DarkGreen, 7));
    // The badge spans 136 to 244 in both directions, inside the 256 square. The gradient centre at
    // (170, 170) puts the highlight up and to the left.
    QRadialGradient badge(170, 170, 70);
    badge.setColorAt(0.0, Green.lighter(140));
    badge.setColorAt(1.0, DarkGreen);
    painter.setBrush(badge);
    painter.drawEllipse(QPointF(190, 190), 54, 54);
    QPainterPath check;
    check.moveTo(162, 192);
    check.lineTo(182, 214);
    check.lineTo(220, 168);
    painter.setPen(QPen(Qt::white, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
}

} // namespace

QPixmap appIconPixmap(int size)
{
    // The 256 units are scaled to size: at 16 pixels the factor is 1/16, so the 8-unit outline pen
    // becomes half a pixel wide.
    return paintSquare(size, 256, paintAppIcon);
}

QIcon appIcon()
{
    QIcon icon;
    // Each size is painted from the drawing rather than scaled from another pixmap, and QIcon
    // picks the one nearest to the size asked for.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(appIconPixmap(size));
    return icon;
}

QPixmap aboutHeader()
{
    return paintRect(AboutHeaderSize, [](QPainter& painter) {
        paintBand(painter, AboutHeaderSize);
        // The 54-pixel icon fills rows 8 to 61, above the accent rows. The text boxes start 10
        // pixels to the right of the icon, which ends at x 64.
        painter.drawPixmap(10, 8, appIconPixmap(54));
        painter.setPen(Qt::white);
        painter.setFont(pixelFont(24, true));
        // The title box runs from x 74 to 464, inside the header's 472 pixels.
        painter.drawText(QRect(74, 8, 390, 32), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Tarvel For Draw"));
        painter.setPen(QColor(0xdc, 0xe8, 0xf7));
        painter.setFont(pixelFont(12, false));
        painter.drawText(QRect(75, 40, 390, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Repair for damaged OpenDocument drawings"));
    });
}

QPixmap banner()
{
    return paintRect(BannerSize, [](QPainter& painter) {
        paintBand(painter, BannerSize);
        // The 52-pixel icon fills rows 9 to 60, and the text boxes run from x 66 to 192, inside
        // the banner's 194.
        painter.drawPixmap(8, 9, appIconPixmap(52));
        painter.setPen(Qt::white);
        painter.setFont(pixelFont(22, true));
        painter.drawText(QRect(66, 8, 126, 28), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Tarvel"));
        painter.setFont(pixelFont(16, true));
        painter.setPen(QColor(0xff, 0xd2, 0x9e));
        painter.drawText(QRect(67, 34, 126, 24), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("For Draw"));
    });
}

QPixmap logo()
{
    return paintRect(StripSize, [](QPainter& painter) {
        paintBand(painter, StripSize);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(SkyBlue.lighter(120));
        QPainterPath triangle;
        triangle.moveTo(118, 56);
        triangle.lineTo(136, 20);
        triangle.lineTo(154, 56);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.setBrush(Accent);
        // The disc spans x 139 to 161 and y 17 to 39, overlapping the triangle's right slope.
        painter.drawEllipse(QPointF(150, 28), 11, 11);
        painter.setPen(Qt::white);
        painter.setFont(pixelFont(13, true));
        // The right-aligned text ends at x 110, so it stays to the left of the triangle, which
        // starts at 118.
        painter.drawText(QRect(6, 14, 104, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Drawing"));
        painter.setFont(pixelFont(13, false));
        painter.drawText(QRect(6, 34, 104, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("rescue for .odg"));
    });
}

QPixmap fillStrip()
{
    // The plain band matches the bands of the banner and the logo row for row, so stretching it
    // between them leaves no visible edge.
    return paintRect(StripSize, [](QPainter& painter) { paintBand(painter, StripSize); });
}

QPixmap bottomBand()
{
    return paintRect(StripSize, [](QPainter& painter) {
        QLinearGradient gradient(0, 0, 0, StripSize.height());
        gradient.setColorAt(0.0, QColor(0xe9, 0xf0, 0xf9));
        gradient.setColorAt(1.0, QColor(0xc4, 0xd4, 0xea));
        painter.fillRect(QRect(QPoint(0, 0), StripSize), gradient);
        // Unlike paintBand, the coloured lines sit at the top: rows 0 and 1 in the band colour,
        // then row 2 in the accent.
        painter.fillRect(QRect(0, 0, StripSize.width(), 2), BandTop);
        painter.fillRect(QRect(0, 2, StripSize.width(), 1), Accent);
    });
}

QPixmap questionSign()
{
    // Units equal pixels here, so the scale is 1, and the letter is 35 pixels high (72% of 48,
    // rounded).
    return paintSquare(QuestionSignSize.width(), QuestionSignSize.width(), [](QPainter& painter) {
        paintLetterDisc(painter, QuestionSignSize.width(), QStringLiteral("?"));
    });
}

QIcon commandIcon(Command command)
{
    // The lambda captures the command by value and is built once, so both scales below paint the
    // same drawing.
    const std::function<void(QPainter&)> paint = [command](QPainter& painter) {
        switch (command) {
        case Command::SelectFiles:
            paintPage(painter);
            paintPlus(painter);
            break;
        case Command::RemoveFiles:
            paintPage(painter);
            paintCross(painter);
            break;
        case Command::Repair:
            paintPage(painter);
            paintWrench(painter);
            break;
        case Command::About:
            // The disc sizes itself from its units argument, so it is given the 16-unit square
            // explicitly.
            paintLetterDisc(painter, CommandImageSize, QStringLiteral("i"));
            break;
        case Command::Help:
            paintLetterDisc(painter, CommandImageSize, QStringLiteral("?"));
            break;
        case Command::Homepage:
            paintGlobe(painter);
            break;
        case Command::Exit:
            paintStopSign(painter, CommandImageSize);
            break;
        case Command::Customize:
            paintChevron(painter);
            break;
        }
    };
    QIcon icon;
    for (const int scale : {1, 2})
        icon.addPixmap(paintSquare(CommandImageSize * scale, CommandImageSize, paint));
    return icon;
}

QPixmap buttonPicture(Button button)
{
    // Units equal pixels, so the 24-unit drawings map straight onto the picture.
    constexpr qreal Units = ButtonPictureSize;
    return paintSquare(ButtonPictureSize, Units, [button](QPainter& painter) {
        switch (button) {
        case Button::Next:
            paintArrow(painter);
            break;
        case Button::Back:
            // Translating by Units, then scaling x by -1, maps x to 24 - x: the tip at 21.5 moves
            // to 2.5, and the tail at 2.5 moves to 21.5.
            painter.translate(Units, 0);
            painter.scale(-1, 1);
            paintArrow(painter);
            break;
        case Button::Exit:
            paintStopSign(painter, Units);
            break;
        case Button::SelectFiles:
            // The page and its sign are 16-unit drawings, scaled by 24 / 16 = 1.5 to fill the
            // button picture.
            painter.scale(Units / CommandImageSize, Units / CommandImageSize);
            paintPage(painter);
            paintPlus(painter);
            break;
        case Button::RemoveFiles:
            painter.scale(Units / CommandImageSize, Units / CommandImageSize);
            paintPage(painter);
            paintCross(painter);
            break;
        }
    });
}

QIcon markIcon(Mark mark)
{
    const std::function<void(QPainter&)> paint = [mark](QPainter& painter) {
        switch (mark) {
        case Mark::Whole: {
            painter.setPen(QPen(DarkGreen, 0.8));
            painter.setBrush(Green);
            // The 7-unit radius around (8, 8) spans 1 to 15, a unit clear of each edge of the
            // 16-unit square.
            painter.drawEllipse(QPointF(8, 8), 7, 7);
            painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(
                QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5.5)}));
            break;
        }
        case Mark::Losses: {
            painter.setPen(
                QPen(Accent.darker(140), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(QColor(0xf5, 0xb8, 0x2e));
            painter.drawPolygon(
                QPolygonF({QPointF(8, 1.2), QPointF(15.2, 14.5), QPointF(0.8, 14.5)}));
            painter.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(8, 5.5), QPointF(8, 9.8));
            // With a 1.8-unit round-cap pen, the point is drawn as a round dot of that diameter
            // below the bar.
            painter.drawPoint(QPointF(8, 12.3));
            break;
        }
        case Mark::NotSaved:
            painter.setPen(QPen(DarkRed, 0.8));
            painter.setBrush(Red);
            painter.drawEllipse(QPointF(8, 8), 7, 7);
            painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(5, 5), QPointF(11, 11));
            painter.drawLine(QPointF(11, 5), QPointF(5, 11));
            break;
        }
    };
    QIcon icon;
    for (const int scale : {1, 2})
        icon.addPixmap(paintSquare(CommandImageSize * scale, CommandImageSize, paint));
    return icon;
}

} // namespace pictures
