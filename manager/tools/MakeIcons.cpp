// Build-time tool: draws the manager's tool-bar pictures and its program
// icon with QPainter and writes them into a folder:
//   <folder>/icons/<Name>.xpm   the tool-bar pictures, 32 x 32
//   <folder>/quenvar-manager-<size>.png   the program icon, 64 and 128
// Every picture is drawn here in a 32-unit square; nothing is copied from
// elsewhere.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Colours shared by all the drawings. Outline edges every shape through OutlinePen, and the others
// fill or shade parts.
const QColor Outline(40, 48, 56);
const QColor Steel(112, 134, 150);
const QColor SteelLight(176, 194, 206);
const QColor Paper(250, 250, 244);
const QColor Amber(232, 160, 32);
const QColor Leaf(40, 160, 72);
const QColor Alarm(204, 40, 40);
const QColor Sky(64, 120, 200);

// Round caps and joins keep thin strokes smooth once scaled. The default width is 1.2 units of the
// 32-unit square, so it becomes 4.8 pixels in the 128-pixel icon.
QPen OutlinePen(qreal width = 1.2)
{
    return QPen(Outline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A box of the product: a metal case with five drive slots and their lights.
void DrawEnclosure(QPainter& p, const QRectF& r)
{
    p.setPen(OutlinePen());
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, SteelLight);
    shade.setColorAt(1, Steel);
    p.setBrush(shade);
    p.drawRoundedRect(r, 1.5, 1.5);
    // Two units stay free above and below the slots. For the program icon's height of 28 this
    // gives slots 4.8 apart, each drawn 3.8 high so a one-unit gap shows between them.
    const qreal slotHeight = (r.height() - 4) / 5.0;
    for (int i = 0; i < 5; ++i) {
        const QRectF slot(r.left() + 2, r.top() + 2 + i * slotHeight, r.width() - 4,
                          slotHeight - 1);
        p.setPen(QPen(Outline, 0.6));
        p.setBrush(QColor(70, 84, 96));
        p.drawRect(slot);
        p.setPen(Qt::NoPen);
        p.setBrush(Leaf.lighter(130));
        // Each slot's light sits 1.6 units inside the slot's right edge, centred in its height,
        // with a radius of 0.9.
        p.drawEllipse(QPointF(slot.right() - 1.6, slot.center().y()), 0.9, 0.9);
    }
}

// A drive standing for a volume.
void DrawCylinder(QPainter& p, const QRectF& r, const QColor& color)
{
    // The cap is an ellipse 28% of the height tall; for a height of 24 that is 6.72. The body path
    // runs from half a cap below the top down the left side. From there, the arc starting at 180
    // degrees and sweeping 180 traces the lower half of the bottom ellipse to the right side, and
    // the path then goes back up to close.
    const qreal cap = r.height() * 0.28;
    QPainterPath body;
    body.moveTo(r.left(), r.top() + cap / 2);
    body.lineTo(r.left(), r.bottom() - cap / 2);
    body.arcTo(QRectF(r.left(), r.bottom() - cap, r.width(), cap), 180, 180);
    body.lineTo(r.right(), r.top() + cap / 2);
    body.closeSubpath();
    // The shading runs left to right, lighter to darker, giving the drive a rounded look.
    QLinearGradient shade(r.topLeft(), r.topRight());
    shade.setColorAt(0, color.lighter(140));
    shade.setColorAt(1, color.darker(120));
    p.setPen(OutlinePen());
    p.setBrush(shade);
    p.drawPath(body);
    // The top ellipse is drawn after the body so it covers the body's flat upper edge.
    p.setBrush(color.lighter(160));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), cap));
}

// The circle has radius size. The white bars are 0.45 times size wide and reach 0.55 times size
// from the centre; with size 6.5 that is a 2.925-unit stroke and 3.575-unit arms.
void DrawPlus(QPainter& p, const QPointF& c, qreal size)
{
    p.setPen(QPen(Outline, 1.0));
    p.setBrush(Leaf);
    p.drawEllipse(c, size, size);
    p.setPen(QPen(Qt::white, size * 0.45, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - size * 0.55, c.y()), QPointF(c.x() + size * 0.55, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - size * 0.55), QPointF(c.x(), c.y() + size * 0.55));
}

// The diagonals reach d along each axis from the centre; with size 6.5, d is 2.925.
void DrawCross(QPainter& p, const QPointF& c, qreal size)
{
    p.setPen(QPen(Outline, 1.0));
    p.setBrush(Alarm);
    p.drawEllipse(c, size, size);
    p.setPen(QPen(Qt::white, size * 0.4, Qt::SolidLine, Qt::RoundCap));
    const qreal d = size * 0.45;
    p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
    p.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
}

// The painter is moved to the tip and turned by -45 degrees, so the local x axis points up and
// right. The point covers 0 to 0.25 of length, the body 0.25 to 0.9 and the end 0.9 to 1.02. save
// and restore keep the transform from reaching later drawings.
void DrawPencil(QPainter& p, const QPointF& tip, qreal length)
{
    p.save();
    p.translate(tip);
    p.rotate(-45);
    p.setPen(OutlinePen(1.0));
    p.setBrush(Amber);
    p.drawRect(QRectF(length * 0.25, -2.2, length * 0.65, 4.4));
    p.setBrush(Alarm.lighter(130));
    p.drawRect(QRectF(length * 0.9, -2.2, length * 0.12, 4.4));
    QPolygonF point;
    point << QPointF(0, 0) << QPointF(length * 0.25, -2.2) << QPointF(length * 0.25, 2.2);
    p.setBrush(QColor(236, 210, 160));
    p.drawPolygon(point);
    p.restore();
}

// Ruled lines start 4 units below the top and are (height - 6) / lines apart. With NotifyPolicy's
// height of 25 and 5 lines that is 3.8, at y 8, 11.8, 15.6, 19.4 and 23.2. With 0 lines the loop
// body, and so its division, never runs.
void DrawPage(QPainter& p, const QRectF& r, int lines)
{
    p.setPen(OutlinePen());
    p.setBrush(Paper);
    p.drawRect(r);
    p.setPen(QPen(Steel, 1.0));
    for (int i = 0; i < lines; ++i) {
        const qreal y = r.top() + 4 + i * ((r.height() - 6) / lines);
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    }
}

// The head's wings both start at the arrow's tip. They copy the line pointing back toward from,
// cut to 5 units and turned 35 degrees to either side.
void DrawArrow(QPainter& p, const QPointF& from, const QPointF& to, const QColor& color)
{
    p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QLineF line(to, from);
    QLineF wing1 = line;
    wing1.setLength(5);
    wing1.setAngle(line.angle() + 35);
    QLineF wing2 = line;
    wing2.setLength(5);
    wing2.setAngle(line.angle() - 35);
    p.drawLine(wing1);
    p.drawLine(wing2);
}

// Each name becomes the file icons/<name>.xpm, and the table's order is the order the files are
// written in.
const struct
{
    const char* pName;
    Drawing draw;
} ToolBarPictures[] = {
    {"ConfigureDevice", [](QPainter& p) {
         DrawEnclosure(p, QRectF(3, 3, 20, 26));
         // A gear over the case.
         p.setPen(OutlinePen(1.0));
         p.setBrush(Amber);
         const QPointF c(23, 22);
         // Eight 3-by-3 teeth are turned in 45-degree steps about the centre and span radius 4.5
         // to 7.5. The disc of radius 5.5 drawn next covers their inner part, leaving two units
         // showing.
         for (int i = 0; i < 8; ++i) {
             p.save();
             p.translate(c);
             p.rotate(i * 45);
             p.drawRect(QRectF(-1.5, -7.5, 3, 3));
             p.restore();
         }
         p.drawEllipse(c, 5.5, 5.5);
         p.setBrush(Paper);
         p.drawEllipse(c, 2, 2);
     }},
    {"NotifyPolicy", [](QPainter& p) {
         DrawPage(p, QRectF(6, 4, 20, 25), 5);
         p.setPen(OutlinePen());
         p.setBrush(Steel);
         // A rounded clip across the top edge of the page turns it into a clipboard.
         p.drawRoundedRect(QRectF(11, 2, 10, 4), 1, 1);
         p.setPen(QPen(Leaf, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         p.setBrush(Qt::NoBrush);
         QPolygonF tick;
         tick << QPointF(11, 18) << QPointF(15, 23) << QPointF(24, 11);
         p.drawPolyline(tick);
     }},
    {"EmailNotify", [](QPainter& p) {
         const QRectF r(3, 8, 26, 17);
         p.setPen(OutlinePen());
         p.setBrush(Paper);
         p.drawRect(r);
         p.setBrush(QColor(226, 226, 214));
         QPolygonF flap;
         // The flap runs from both top corners down to two units below the centre.
         flap << r.topLeft() << QPointF(r.center().x(), r.center().y() + 2) << r.topRight();
         p.drawPolygon(flap);
         // Lines from the bottom corners toward the middle mark the envelope's lower folds.
         p.drawLine(r.bottomLeft(), QPointF(12, 17));
         p.drawLine(r.bottomRight(), QPointF(20, 17));
         p.setPen(QPen(Outline, 0.8));
         p.setBrush(Alarm);
         // A red dot over the top-right corner marks a message waiting.
         p.drawEllipse(QPointF(26, 8), 3.2, 3.2);
     }},
    {"EventLog", [](QPainter& p) {
         // The page gets no ruled lines of its own; the loop draws five entries 4.5 units apart
         // from y 8 to 26, the second one red.
         DrawPage(p, QRectF(5, 3, 22, 26), 0);
         for (int i = 0; i < 5; ++i) {
             const qreal y = 8 + i * 4.5;
             p.setPen(Qt::NoPen);
             p.setBrush(i == 1 ? Alarm : Leaf);
             p.drawEllipse(QPointF(9, y), 1.4, 1.4);
             p.setPen(QPen(Steel, 1.2));
             p.drawLine(QPointF(12, y), QPointF(24, y));
         }
     }},
    {"Microcode", [](QPainter& p) {
         p.setPen(QPen(QColor(190, 190, 190), 1.6));
         // Each position 9, 12.5, 16, 19.5 and 23 is used both as the x of a vertical line and the
         // y of a horizontal one. The chip body drawn over the middle leaves only their ends
         // showing, as pins.
         for (int i = 0; i < 5; ++i) {
             const qreal x = 9 + i * 3.5;
             p.drawLine(QPointF(x, 3), QPointF(x, 29));
             p.drawLine(QPointF(3, x), QPointF(29, x));
         }
         p.setPen(OutlinePen());
         p.setBrush(QColor(48, 52, 60));
         p.drawRoundedRect(QRectF(7, 7, 18, 18), 1.5, 1.5);
         p.setPen(Qt::NoPen);
         p.setBrush(Amber);
         p.drawEllipse(QPointF(10.5, 10.5), 1.5, 1.5);
         p.setBrush(SteelLight);
         p.drawRect(QRectF(12, 14, 8, 1.5));
         p.drawRect(QRectF(12, 18, 6, 1.5));
     }},
    {"Open", [](QPainter& p) {
         p.setPen(OutlinePen());
         p.setBrush(Amber.darker(115));
         QPolygonF back;
         // The back of the folder includes the raised tab between x 3 and 13.
         back << QPointF(3, 8) << QPointF(11, 8) << QPointF(13, 10) << QPointF(26, 10)
              << QPointF(26, 26) << QPointF(3, 26);
         p.drawPolygon(back);
         p.setBrush(Amber.lighter(120));
         QPolygonF front;
         // The front is slanted so the folder reads as open.
         front << QPointF(3, 26) << QPointF(8, 14) << QPointF(30, 14) << QPointF(26, 26);
         p.drawPolygon(front);
     }},
    {"Save", [](QPainter& p) {
         p.setPen(OutlinePen());
         p.setBrush(Sky);
         QPolygonF disk;
         // The cut corner at the top right gives the disk shape.
         disk << QPointF(4, 4) << QPointF(24, 4) << QPointF(28, 8) << QPointF(28, 28)
              << QPointF(4, 28);
         p.drawPolygon(disk);
         p.setBrush(QColor(200, 204, 210));
         p.drawRect(QRectF(9, 4, 13, 9));
         p.setBrush(Sky.darker(130));
         p.drawRect(QRectF(17, 6, 3, 5));
         p.setBrush(Paper);
         p.drawRect(QRectF(8, 17, 16, 11));
     }},
    {"CreateVolume", [](QPainter& p) {
         DrawCylinder(p, QRectF(4, 4, 18, 24), Sky);
         DrawPlus(p, QPointF(23, 22), 6.5);
     }},
    {"EditVolume", [](QPainter& p) {
         DrawCylinder(p, QRectF(4, 4, 18, 24), Sky);
         DrawPencil(p, QPointF(15, 27), 19);
     }},
    {"DeleteVolume", [](QPainter& p) {
         DrawCylinder(p, QRectF(4, 4, 18, 24), Sky);
         DrawCross(p, QPointF(23, 22), 6.5);
     }},
    {"DeleteAllVolumes", [](QPainter& p) {
         // The rear drive is drawn first so the front one, drawn second, overlaps it.
         DrawCylinder(p, QRectF(10, 2, 16, 17), Sky.lighter(115));
         DrawCylinder(p, QRectF(4, 11, 16, 18), Sky);
         DrawCross(p, QPointF(24, 23), 6.5);
     }},
    {"CopyOtherConfig", [](QPainter& p) {
         DrawEnclosure(p, QRectF(2, 3, 11, 16));
         DrawEnclosure(p, QRectF(19, 13, 11, 16));
         // Two arrows in opposite directions show configuration passing between the two boxes.
         DrawArrow(p, QPointF(8, 24), QPointF(16, 24), Leaf);
         DrawArrow(p, QPointF(15, 9), QPointF(24, 9), Leaf);
     }},
    {"RestoreConfig", [](QPainter& p) {
         p.setPen(QPen(Sky, 3.2, Qt::SolidLine, Qt::RoundCap));
         p.setBrush(Qt::NoBrush);
         // Arc angles are in sixteenths of a degree. The arc starts at 100 degrees and sweeps 290
         // counter-clockwise to 30 degrees, leaving a gap at the upper right. The arrowhead sits
         // at the end near the top.
         p.drawArc(QRectF(5, 5, 22, 22), 100 * 16, 290 * 16);
         p.setPen(OutlinePen(1.0));
         p.setBrush(Sky);
         QPolygonF head;
         head << QPointF(7, 4) << QPointF(17, 4) << QPointF(11, 12);
         p.drawPolygon(head);
     }},
};

// The program icon: the enclosure with its lights.
void DrawProgramIcon(QPainter& p)
{
    DrawEnclosure(p, QRectF(4, 2, 24, 28));
}

// Drawings use a 32-unit square, and the scale maps it onto any size; 64 gives a factor of 2. end
// finishes painting before the image is returned.
QImage Render(const Drawing& draw, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    p.end();
    return image;
}

// XPM has no partial transparency: a pixel is either the colour or none.
QImage TwoLevelAlpha(const QImage& rImage)
{
    // Alpha below 96 becomes fully transparent, and anything else becomes fully opaque with its
    // colour kept. An antialiased edge pixel with alpha 128 turns solid, while one with alpha 64
    // disappears.
    QImage image = rImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* pLine = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = pLine[x];
            pLine[x] = qAlpha(pixel) < 96 ? qRgba(0, 0, 0, 0)
                                          : qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), 255);
        }
    }
    return image;
}

} // namespace

// Exit codes: 2 for a wrong argument count, 1 for the first folder or file that cannot be written,
// which ends the run.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath makes both the folder and its icons subfolder, and also succeeds when they already
    // exist.
    if (!out.mkpath(QStringLiteral("icons"))) {
        err << "cannot make " << out.filePath(QStringLiteral("icons")) << "\n";
        return 1;
    }
    for (const auto& picture : ToolBarPictures) {
        const QString path = out.filePath(QStringLiteral("icons/%1.xpm")
                                              .arg(QString::fromLatin1(picture.pName)));
        // Tool-bar pictures are rendered at their own 32-pixel size and reduced to two alpha
        // levels for XPM.
        if (!TwoLevelAlpha(Render(picture.draw, 32)).save(path, "XPM")) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }
    for (int size : {64, 128}) {
        const QString path = out.filePath(QStringLiteral("quenvar-manager-%1.png").arg(size));
        // PNG keeps partial transparency, so the program icon is saved without the alpha
        // reduction.
        if (!Render(DrawProgramIcon, size).save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
