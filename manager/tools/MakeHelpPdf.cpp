// Build-time tool: turns the manager's user guide, kept as Markdown text, into
// the help file "Quenvar.pdf" that the manager opens from its Help menu.
//   quenvar-make-help <guide.md> <output.pdf>

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTextStream>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 3) {
        err << "usage: " << argv[0] << " <guide.md> <output.pdf>\n";
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        err << "cannot read " << source.fileName() << ": " << source.errorString() << "\n";
        return 1;
    }
    const QString guide = QString::fromUtf8(source.readAll());

    const QString output = QString::fromLocal8Bit(argv[2]);
    QPdfWriter writer(output);
    writer.setTitle(QStringLiteral("Quenvar Manager User Guide"));
    writer.setCreator(QStringLiteral("Quenvar storage management"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // QTextDocument::print keeps margins of 2 cm inside the page it is
    // given; margins of the writer would add to those and narrow the text.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    document.setDefaultFont(font);
    document.setMarkdown(guide);
    // The guide's tables (commands and options) as one ruled grid across the
    // text width, with room around each cell, rather than Qt's boxed cells
    // that take only the width of their text.
    for (QTextFrame* pFrame : document.rootFrame()->childFrames()) {
        if (auto* pTable = qobject_cast<QTextTable*>(pFrame)) {
            QTextTableFormat format = pTable->format();
            format.setBorderCollapse(true);
            format.setBorder(1);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderBrush(Qt::gray);
            format.setCellSpacing(0);
            format.setCellPadding(4);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            pTable->setFormat(format);
        }
    }
    document.print(&writer);

    if (!QFile::exists(output) || QFile(output).size() == 0) {
        err << "cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
