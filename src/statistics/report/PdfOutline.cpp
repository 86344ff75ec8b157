/*
 * Appends an outline to a finished PDF after reading just enough of it: the last trailer leads to
 * the xref table, that to the catalogue, and the catalogue to the list of pages. The flat list of
 * items is then linked into a tree and written as new objects behind the old bytes, with an xref
 * section and trailer of their own. Byte offsets noted while writing fill that xref section, so
 * objects must be written in the order it lists them. The new text grows in a separate buffer and
 * joins the file last.
 */
#include "PdfOutline.h"

#include <QRegularExpression>

#include <vector>

namespace report {

namespace {

// A PDF text string: UTF-16BE with its byte-order mark, in hex (no escaping to get wrong).
QByteArray textString(const QString &text)
{
    // Each UTF-16 unit gives four hex digits, so a surrogate pair passes through as two units; "A"
    // becomes feff0041 between angle brackets.
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : text) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    return '<' + bytes.toHex() + '>';
}

QByteArray number(double v)
{
    // Fixed notation, because PDF numbers have no exponent form.
    return QByteArray::number(v, 'f', 2);
}

bool failed(QString *problem, const QString &why)
{
    if (problem)
        *problem = why;
    return false;
}

// Where each object starts, from the file's (classic) xref table at `at`.
std::vector<qint64> xrefOffsets(const QByteArray &pdf, qint64 at)
{
    std::vector<qint64> offsets;
    if (!pdf.mid(at, 4).startsWith("xref"))
        return offsets;
    qsizetype line = pdf.indexOf('\n', at) + 1;
    while (line > 0 && line < pdf.size() && !pdf.mid(line, 7).startsWith("trailer")) {
        const qsizetype end = pdf.indexOf('\n', line);
        const QList<QByteArray> head = pdf.mid(line, end - line).trimmed().split(' ');
        if (head.size() != 2)
            return {};
        const int start = head[0].toInt(), count = head[1].toInt();
        line = end + 1;
        // Ids that no subsection covers, and free entries, keep -1, which objectText() takes as
        // absent.
        if (offsets.size() < std::size_t(start + count))
            offsets.resize(std::size_t(start + count), -1);
        for (int i = 0; i < count; ++i, line += 20) {
            const QByteArray e = pdf.mid(line, 20);
            if (e.size() < 18)
                return {};
            // An entry is ten digits of offset, a space, five digits of generation and a space, so
            // the letter at index 17 tells an object in use (n) from a free one (f).
            if (e.at(17) == 'n')
                offsets[std::size_t(start + i)] = e.left(10).toLongLong();
        }
    }
    return offsets;
}

// The body of object `id` (what stands between "id 0 obj" and "endobj").
QByteArray objectText(const QByteArray &pdf, const std::vector<qint64> &offsets, int id)
{
    if (id <= 0 || std::size_t(id) >= offsets.size() || offsets[std::size_t(id)] < 0)
        return {};
    const qint64 at = offsets[std::size_t(id)];
    const QByteArray head = QByteArray::number(id) + " 0 obj";
    // The offset counts only if the object's own header stands there; otherwise the result is
    // empty, as for an unknown id.
    if (pdf.mid(at, head.size()) != head)
        return {};
    const qsizetype to = pdf.indexOf("endobj", at);
    return to < 0 ? QByteArray() : pdf.mid(at + head.size(), to - at - head.size()).trimmed();
}

int reference(const QByteArray &dict, const char *key)
{
    const QRegularExpression re(QString::fromLatin1(key) + u"\\s+(\\d+)\\s+0\\s+R"_qs);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(dict));
    // 0 can stand for "not found" because object 0 is always the head of the free list. Only
    // references of generation 0 match.
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

bool addOutline(QByteArray &pdf, const QList<OutlineItem> &items, double pageHeight, QString *problem)
{
    if (items.isEmpty())
        return true;
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startxrefAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startxrefAt < trailerAt)
        return failed(problem, u"no trailer"_qs);
    const QByteArray trailer = pdf.mid(trailerAt, startxrefAt - trailerAt);
    const QRegularExpressionMatch size = QRegularExpression(u"/Size\\s+(\\d+)"_qs).match(QString::fromLatin1(trailer));
    const qint64 previous = pdf.mid(startxrefAt + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    const int root = reference(trailer, "/Root"), info = reference(trailer, "/Info");
    if (!size.hasMatch() || root == 0 || previous <= 0)
        return failed(problem, u"incomplete trailer"_qs);
    // /Size is one more than the highest object number, so it is the first id free for the
    // outline.
    const int first = size.captured(1).toInt();

    const std::vector<qint64> offsets = xrefOffsets(pdf, previous);
    QByteArray catalogue = objectText(pdf, offsets, root);
    // The closing brackets are checked here because they are chopped off below to add keys. A
    // catalogue that already has an outline is refused.
    if (!catalogue.startsWith("<<") || !catalogue.endsWith(">>") || catalogue.contains("/Outlines"))
        return failed(problem, u"unexpected catalogue"_qs);
    const int pagesId = reference(catalogue, "/Pages");
    const QByteArray pages = objectText(pdf, offsets, pagesId);
    const qsizetype kidsAt = pages.indexOf("/Kids");
    if (kidsAt < 0)
        return failed(problem, u"no page tree"_qs);
    const qsizetype open = pages.indexOf('[', kidsAt), close = pages.indexOf(']', open);
    std::vector<int> pageIds;
    const QString kids = QString::fromLatin1(pages.mid(open + 1, close - open - 1));
    for (const QRegularExpressionMatch &m : QRegularExpression(u"(\\d+)\\s+0\\s+R"_qs).globalMatch(kids))
        pageIds.push_back(m.captured(1).toInt());
    // The lookahead keeps /Pages from matching: a nested page node among the kids would make an
    // index into pageIds differ from the page number.
    static const QRegularExpression leaf(u"/Type\\s*/Page(?!s)"_qs);
    for (const int id : pageIds)
        if (!leaf.match(QString::fromLatin1(objectText(pdf, offsets, id))).hasMatch())
            return failed(problem, u"not a page: object %1"_qs.arg(id));

    // The tree: each item's parent, children and the number of its descendants.
    const int n = int(items.size());
    std::vector<int> parent(std::size_t(n), -1), firstChild(std::size_t(n), -1), lastChild(std::size_t(n), -1),
        previousSibling(std::size_t(n), -1), nextSibling(std::size_t(n), -1), children(std::size_t(n), 0);
    int rootFirst = -1, rootLast = -1, rootChildren = 0;
    std::vector<int> stack;
    for (int i = 0; i < n; ++i) {
        const OutlineItem &item = items[i];
        if (item.page < 0 || item.page >= int(pageIds.size()))
            return failed(problem, u"page out of range"_qs);
        // The stack holds the chain of open ancestors. With levels 0, 1, 1, 0, item 2 pops item 1
        // and lands under item 0 as its sibling; item 3 pops both and is at the top.
        while (!stack.empty() && items[stack.back()].level >= item.level)
            stack.pop_back();
        const int p = stack.empty() ? -1 : stack.back();
        parent[std::size_t(i)] = p;
        // A reference, so that setting it below updates the parent's last child, or the root's;
        // until then it names the previous sibling.
        int &last = p < 0 ? rootLast : lastChild[std::size_t(p)];
        if (last >= 0) {
            nextSibling[std::size_t(last)] = i;
            previousSibling[std::size_t(i)] = last;
        } else {
            (p < 0 ? rootFirst : firstChild[std::size_t(p)]) = i;
        }
        last = i;
        // Direct children only: with every item closed, opening one shows no deeper level.
        ++(p < 0 ? rootChildren : children[std::size_t(p)]);
        stack.push_back(i);
    }

    // The outline's root is object `first`, item i object first + 1 + i; every item opens closed, so that
    // the reader shows the questionnaires and unfolds them on request.
    auto ref = [&](int item) { return QByteArray::number(item < 0 ? first : first + 1 + item) + " 0 R"; };
    QByteArray update = "\n";
    std::vector<std::pair<int, qint64>> written;
    auto object = [&](int id, const QByteArray &body) {
        // Offsets count from the start of the whole file, so the old bytes are added to what the
        // update holds so far.
        written.push_back({id, qint64(pdf.size() + update.size())});
        update += QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n";
    };
    catalogue.chop(2);
    // The catalogue keeps its id; the newer xref entry makes readers take this copy instead of the
    // old one. It must be written first, since its offset is read from the front of the list.
    object(root, catalogue.trimmed() + "\n/Outlines " + ref(-1) + "\n/PageMode /UseOutlines\n>>");
    object(first, "<<\n/Type /Outlines\n/First " + ref(rootFirst) + "\n/Last " + ref(rootLast) + "\n/Count "
                      + QByteArray::number(rootChildren) + "\n>>");
    for (int i = 0; i < n; ++i) {
        const OutlineItem &item = items[i];
        const std::size_t k = std::size_t(i);
        QByteArray body = "<<\n/Title " + textString(item.title) + "\n/Parent " + ref(parent[k]);
        if (previousSibling[k] >= 0)
            body += "\n/Prev " + ref(previousSibling[k]);
        if (nextSibling[k] >= 0)
            body += "\n/Next " + ref(nextSibling[k]);
        // A negative count marks the item as closed; its size is what opening it would show.
        if (firstChild[k] >= 0)
            body += "\n/First " + ref(firstChild[k]) + "\n/Last " + ref(lastChild[k]) + "\n/Count -"
                    + QByteArray::number(children[k]);
        // PDF measures y upwards from the bottom edge: a top of 56 on a page 842 high gives
        // 786.00. The null leaves the reader's zoom as it is.
        body += "\n/Dest [" + QByteArray::number(pageIds[std::size_t(item.page)]) + " 0 R /XYZ 0 "
                + number(pageHeight - item.top) + " null]\n>>";
        object(first + 1 + i, body);
    }
    const qint64 xref = pdf.size() + update.size();
    update += "xref\n";
    // Exactly 20 bytes, as the format demands: the space before the newline makes up the two-byte
    // line end.
    auto entry = [](qint64 offset) { return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n"; };
    update += QByteArray::number(root) + " 1\n" + entry(written.front().second);
    // One run of ids covers the outline's root and its n items: with first 50 and three items,
    // objects 50 to 53, and a /Size of 54.
    update += QByteArray::number(first) + ' ' + QByteArray::number(n + 1) + '\n';
    for (std::size_t i = 1; i < written.size(); ++i)
        update += entry(written[i].second);
    update +=
        "trailer\n<<\n/Size " + QByteArray::number(first + n + 1) + "\n/Root " + QByteArray::number(root) + " 0 R\n";
    if (info > 0)
        update += "/Info " + QByteArray::number(info) + " 0 R\n";
    // /Prev leads readers to the old table for every object not rewritten here.
    update += "/Prev " + QByteArray::number(previous) + "\n>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    pdf += update;
    return true;
}

} // namespace report
