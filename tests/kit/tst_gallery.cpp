// Renders every glyph, the person tiles and a few message bodies into one picture, for review:
// gallery.png in the test's data folder.

#include "kit/theme/icons.h"
#include "kit/theme/ui/fonts.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/markdown_text.h"

#include <QBuffer>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Gives only sana a photo key, so her two tiles load the portrait and the others show what
// PersonTile draws without a photo. The tiles get a plain pointer to this object, so it has to
// outlive them.
class Photos : public ProfilePhotoSource {
public:
    QByteArray png;
    QString photoKey(const QString &username) const override { return username == "sana" ? "k" : QString(); }
    // Both the 48 px tile and the message avatar of sana may ask for the bytes, so png must still
    // be full after the first answer.
    QCoro::Task<QByteArray> photoBytes(QString) override { co_return QByteArray(png); } // a copy, never a move
    QString nameOf(const QString &username) const override { return username; }
};

// Draws a head and shoulders on a gradient and encodes them as PNG in memory, so the test needs no
// image file. The lower ellipse is centred at y 290 with a radius of 100, so only the part from y
// 190 to the image's edge at 256 shows.
QByteArray portrait()
{
    QImage img(256, 256, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 256);
    sky.setColorAt(0, QColor(0xF2, 0xC9, 0x8B));
    sky.setColorAt(1, QColor(0xC8, 0x6B, 0x5A));
    p.fillRect(img.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3B, 0x2A, 0x40));
    p.drawEllipse(QPointF(128, 104), 52, 58);
    p.drawEllipse(QPointF(128, 290), 110, 100);
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "png");
    return out;
}

} // namespace

// Paints one tall image from top to bottom, saves it, then looks for ink in each glyph's cell. The
// sections share one painter, so each step sets the font, pen and brush it needs instead of
// relying on what the last one left.
class TestGallery : public QObject {
    Q_OBJECT
private slots:
    // Must run before gallery(), which measures and draws text in the theme's fonts.
    void initTestCase() { registerRuvoFonts(); }

    void gallery()
    {
        const RuvoTheme &th = *fallbackTheme();
        const RuvoTokens &t = th.tokens;
        const RuvoType &y = th.type;
        const int width = 1120;
        // Thirteen glyphs a row; the sections below move down with each further row.
        const int cols = 13;
        // Division rounded up: 49 glyphs give (49 + 12) / 13 = 4 rows.
        const int glyphRows = (ruvoGlyphCount + cols - 1) / cols;
        // The fixed positions below are laid out for three rows of 74 px. A fourth row makes this
        // 74, and it is added to the image height and to each later section.
        const int grow = (glyphRows - 3) * 74;
        QImage img(width, 1120 + grow, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(1);
        img.fill(t.canvas);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        auto heading = [&](const QString &s, int yTop) {
            p.setFont(y.paneTitle.font());
            p.setPen(t.ink);
            // drawText at a point takes the baseline, so 15 px are added to reach it from the top
            // of the heading.
            p.drawText(QPointF(32, yTop + 15), s);
        };
        auto label = [&](const QString &s, QRectF box, QColor c, Qt::Alignment a = Qt::AlignHCenter | Qt::AlignTop) {
            p.setFont(y.meta.font());
            p.setPen(c);
            p.drawText(box, int(a), s);
        };

        // Icons on a card.
        heading("Icons", 28);
        BoxDecoration card = softSurfaceDecoration(t);
        // With three rows the strip under the grid starts 20 + 3 * 74 + 8 = 250 px down, which
        // leaves 46 px of the 296 for it.
        const QRectF iconCard(24, 56, width - 48, 296 + grow);
        card.paint(p, iconCard);
        // 16 px stay free on either side: (1072 - 32) / 13 makes each cell 80 px wide.
        const double cellW = (iconCard.width() - 32) / cols;
        int i = 0;
        for (RuvoGlyph g : allRuvoGlyphs()) {
            const double x = iconCard.left() + 16 + (i % cols) * cellW;
            const double top = iconCard.top() + 20 + (i / cols) * 74;
            RuvoGlyphPainter(g, t.ink).paint(p, QRectF(x + cellW / 2 - 12, top, 24, 24));
            label(ruvoGlyphName(g), QRectF(x, top + 32, cellW, 16), t.inkMuted);
            // The ink check at the end finds a cell from the glyph's enum value, so this counter
            // and that value must run in the same order.
            ++i;
        }
        // The filled forms, selected, and sizes 16 / 18 / 24 / 32.
        double x = iconCard.left() + 24;
        const double altTop = iconCard.top() + 20 + glyphRows * 74 + 8;
        label("Selected", QRectF(x, altTop + 4, 80, 16), t.inkMuted, Qt::AlignLeft | Qt::AlignTop);
        x += 84;
        for (RuvoGlyph g : allRuvoGlyphs()) {
            if (!ruvoGlyphHasAlternate(g))
                continue;
            QRectF pill(x, altTop - 6, 40, 36);
            p.setPen(Qt::NoPen);
            p.setBrush(t.fillStrong);
            p.drawRoundedRect(pill, 10, 10);
            RuvoGlyphPainter(g, t.accent, true).paint(p, QRectF(x + 8, altTop, 24, 24));
            x += 52;
        }
        x += 24;
        label("Sizes", QRectF(x, altTop + 4, 50, 16), t.inkMuted, Qt::AlignLeft | Qt::AlignTop);
        x += 54;
        for (int s : {16, 18, 24, 32}) {
            // Centres each size on the line altTop + 12: the 16 px bell starts at altTop + 4, the
            // 32 px one at altTop - 4.
            RuvoGlyphPainter(RuvoGlyph::bell, t.ink).paint(p, QRectF(x, altTop + 12 - s / 2.0, s, s));
            x += s + 14;
        }
        x += 16;
        // On the desk.
        const QRectF desk(x, altTop - 8, iconCard.right() - 16 - x, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(t.desk);
        p.drawRoundedRect(desk, 10, 10);
        double dx = desk.left() + 12;
        for (RuvoGlyph g :
             {RuvoGlyph::inbox, RuvoGlyph::chats, RuvoGlyph::people, RuvoGlyph::search, RuvoGlyph::bell}) {
            const bool sel = g == RuvoGlyph::inbox;
            RuvoGlyphPainter(g, sel ? t.deskInk : t.deskInkMuted, sel).paint(p, QRectF(dx, desk.top() + 8, 24, 24));
            dx += 36;
        }
        RuvoGlyphPainter(RuvoGlyph::micOff, t.deskDanger).paint(p, QRectF(dx, desk.top() + 8, 24, 24));

        // People.
        heading("People", 376 + grow);
        const QRectF peopleCard(24, 404 + grow, width - 48, 150);
        card.paint(p, peopleCard);
        Photos photos;
        photos.png = portrait();
        // Declared after photos, so it is destroyed first and takes its child tiles along while
        // their photo source still exists.
        QWidget host;
        host.resize(int(peopleCard.width()), int(peopleCard.height()));
        host.setAttribute(Qt::WA_TranslucentBackground);
        host.setAutoFillBackground(false);
        struct Person {
            QString user;
            std::optional<QString> name;
            double size;
            std::optional<PersonPresence> presence;
        };
        // The entries mix sizes from 20 to 64 px with missing names, a missing presence, a
        // lower-case accented initial, a name that starts with a joined emoji, and a user name
        // without letters.
        const QList<Person> people{
            {"mira.holt", QString("Mira Holt"), 48, PersonPresence::connected},
            {"noa", QString("Noa Lind Berg"), 48, PersonPresence::quiet},
            {"sana", QString("Sana Okafor"), 48, PersonPresence::connected},
            {"elodie", QString::fromUtf8("élodie Marchand"), 36, PersonPresence::connected},
            {"ana", QString::fromUtf8("👩‍💻 Ana Ruiz"), 36, std::nullopt},
            {"orjan", QString::fromUtf8("Ørjan Ås"), 36, PersonPresence::quiet},
            {"t.berg", std::nullopt, 28, PersonPresence::connected},
            {"ab", std::nullopt, 28, std::nullopt},
            {"--", std::nullopt, 20, std::nullopt},
            {"jo", QString("Jo"), 20, PersonPresence::connected},
            {"kai", QString("Kai Moreau"), 64, std::nullopt},
        };
        double px = 24;
        QList<PersonTile *> tiles;
        for (const Person &person : people) {
            auto *tile =
                new PersonTile(person.user, person.name, person.size, person.presence, &photos, std::nullopt, &host);
            // Centres each tile on y = 68, whatever its size: 64 px starts at 36 and 20 px at 58,
            // both clear of the captions at 112.
            tile->move(int(px), int(52 - person.size / 2 + 16));
            tiles << tile;
            px += person.size + 40;
        }
        // The photo comes through a coroutine, so events have to run before the tile has it;
        // rendering sooner could miss the picture. Index 2 is sana.
        QTRY_VERIFY(tiles[2]->showsPhoto());
        // DrawChildren alone leaves out the host's own background, so the card painted before
        // stays visible between the tiles.
        host.render(&p, peopleCard.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
        px = 24;
        // Walks the same steps as the tile loop, size plus 40, so each caption lands under its
        // tile; change both together.
        for (int k = 0; k < people.size(); ++k) {
            const double s = people[k].size;
            label(QString::number(int(s)) + " px",
                  QRectF(peopleCard.left() + px - 20, peopleCard.top() + 112, s + 40, 16), t.inkMuted);
            px += s + 40;
        }

        // Messages.
        heading("Messages", 578 + grow);
        // The height is provisional and is replaced once the message bodies have been measured.
        QRectF chat(24, 606 + grow, width - 48, 456);
        struct Message {
            QString user, name, time, body;
        };
        const QList<Message> messages{
            {"mira.holt", "Mira Holt", "09:41",
             "Morning @alice! The **release build** is green again :tada: — notes are in https://docs.example.com/release/2.4 "
             "and the checklist at www.example.org/check."},
            {"noa", "Noa Lind Berg", "09:43",
             "Thanks! Two things before we ship:\n_first_, bump `version.txt`; ~then tag it~ the tag is automatic now.\n"
             "```\n./scripts/release --channel stable\n```\nPing @mira.holt if that fails (see http://ci.example.com/job/812)."},
            {"sana", "Sana Okafor", "09:47",
             "Looks good to me :+1: :rocket: — mail questions to mailto:team@example.com?subject=Release&cc=all@example.com."},
        };
        QWidget rows;
        rows.resize(int(chat.width()), int(chat.height()));
        rows.setAttribute(Qt::WA_TranslucentBackground);
        double my = 20;
        QList<PersonTile *> avatars;
        // Holds pointers into messages, which is const and outlives this list, so they stay valid.
        QList<std::pair<QPointF, const Message *>> headers;
        for (const Message &m : messages) {
            auto *avatar = new PersonTile(m.user, m.name, 36, std::nullopt, &photos, std::nullopt, &rows);
            avatar->move(20, int(my));
            avatars << avatar;
            auto *body = new MarkdownText(m.body, QString("alice"), &rows);
            const int bodyWidth = int(chat.width()) - 72 - 24;
            // The text column starts at 72: a margin of 20, the avatar's 36 and a gap of 16. The
            // body's height depends on its width, so the width is settled first.
            body->setGeometry(72, int(my + 22), bodyWidth, body->heightForWidth(bodyWidth));
            // Only noted here, in image coordinates. The card has to be painted under the headers,
            // and its height is unknown until the last message is placed.
            headers.append({QPointF(chat.left() + 72, chat.top() + my + 13), &m});
            my += 22 + body->height() + 22;
        }
        chat.setHeight(my);
        softSurfaceDecoration(t).paint(p, chat);
        for (const auto &[at, m] : headers) {
            p.setFont(y.rowTitle.font());
            p.setPen(t.ink);
            p.drawText(at, m->name);
            // Measured in the title font, before the switch to the smaller one, so the time starts
            // 8 px after the end of the name.
            const double nameW = QFontMetricsF(y.rowTitle.font()).horizontalAdvance(m->name);
            p.setFont(y.meta.font());
            p.setPen(t.inkFaint);
            p.drawText(at + QPointF(nameW + 8, 0), m->time);
        }
        QTRY_VERIFY(avatars[2]->showsPhoto());
        rows.render(&p, chat.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
        // Ends painting before the image is copied and its pixels are read.
        p.end();

        // Cuts the unused space 24 px below the chat card, but not past the image's own edge.
        const QImage cropped = img.copy(0, 0, width, int(std::min<double>(img.height(), chat.bottom() + 24)));
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        const QString path = dir + "/gallery.png";
        // Saved before the ink check, so the picture is there to look at when a glyph turns out
        // blank.
        QVERIFY(cropped.save(path));
        qInfo("gallery: %s", qPrintable(path));
        QVERIFY(my > 200);
        // Every glyph drew something in its cell.
        for (int g = 0; g < ruvoGlyphCount; ++g) {
            // Repeats the grid formula from the drawing loop. Each pixel is compared with one 8 px
            // left of the cell, which is bare card because a 24 px glyph sits in the middle of an
            // 80 px column.
            const QRect cell(int(iconCard.left() + 16 + (g % cols) * cellW + cellW / 2 - 12),
                             int(iconCard.top() + 20 + (g / cols) * 74), 24, 24);
            bool inked = false;
            for (int py = cell.top(); py <= cell.bottom() && !inked; ++py)
                for (int qx = cell.left(); qx <= cell.right() && !inked; ++qx)
                    inked = img.pixel(qx, py) != img.pixel(cell.left() - 8, cell.top());
            QVERIFY2(inked, qPrintable(ruvoGlyphName(RuvoGlyph(g))));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestGallery)
#include "tst_gallery.moc"
