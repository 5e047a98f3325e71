/*
 * Turns a document into a flat list of boxes and draws them as 32-bit pixels. Absolutely and fixed
 * positioned elements become boxes; the rest of the content only adds text to the box it sits in.
 * Layout builds the list and sorts it by z-index. Paint walks it from bottom to top and HitTest
 * from top to bottom, so what is clicked matches what is seen. Both rebuild the list from the
 * current styles on every call, so no layout is cached between them. Text goes through a GDI
 * bitmap, whose pixels are copied to the caller's buffer at the end.
 */
#include "PagePainter.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <cwchar>

#include "Dom.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

struct NamedColor {
    const wchar_t* name;
    // 0xRRGGBB without alpha; ParseCssColor adds the opaque alpha byte.
    uint32_t rgb;
};

// Names must be lower case, because ParseCssColor lowers its input and then compares exactly.
const NamedColor kColors[] = {
    {L"black", 0x000000},     {L"white", 0xFFFFFF},   {L"red", 0xFF0000},     {L"green", 0x008000},
    {L"blue", 0x0000FF},      {L"yellow", 0xFFFF00},  {L"lime", 0x00FF00},    {L"gray", 0x808080},
    {L"grey", 0x808080},      {L"silver", 0xC0C0C0},  {L"maroon", 0x800000},  {L"olive", 0x808000},
    {L"navy", 0x000080},      {L"purple", 0x800080},  {L"teal", 0x008080},    {L"aqua", 0x00FFFF},
    {L"cyan", 0x00FFFF},      {L"fuchsia", 0xFF00FF}, {L"magenta", 0xFF00FF}, {L"orange", 0xFFA500},
    {L"pink", 0xFFC0CB},      {L"brown", 0xA52A2A},   {L"gold", 0xFFD700},    {L"darkgray", 0xA9A9A9},
    {L"lightgray", 0xD3D3D3},
};

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    // Setting bit 0x20 folds upper case letters onto lower case: 'F' (0x46) becomes 'f' (0x66) and
    // yields 15.
    c = static_cast<wchar_t>(c | 0x20);
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

// "12px", "12" -> 12; false for anything else (percentages, auto).
bool ParseLength(const std::wstring& text, int& out) {
    // On false, out is left untouched, so callers preset it with the value they want for a missing
    // or unusable length.
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    double value = std::wcstod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    std::wstring unit(end);
    if (!unit.empty() && unit != L"px") return false;
    // Fractions are cut off towards zero: "12.9px" gives 12.
    out = static_cast<int>(value);
    return true;
}

// Looks in background-color, then the background shorthand, then the bgcolor attribute. The result
// is text that the caller still has to parse; a non-empty background-color ends the search whether
// or not it parses.
std::wstring BackgroundColorText(const Node& node) {
    std::wstring color = node.GetStyle(L"background-color");
    if (color.empty()) {
        // The shorthand: its first colour-looking word.
        std::wstring shorthand = node.GetStyle(L"background");
        size_t start = 0;
        while (start < shorthand.size()) {
            size_t end = shorthand.find(L' ', start);
            if (end == std::wstring::npos) end = shorthand.size();
            // rgb(...) may hold blanks: take up to the closing parenthesis.
            size_t open = shorthand.find(L'(', start);
            // A parenthesis before the next blank belongs to this word. In "rgb(1, 2, 3) x" the
            // first blank is at 6 and the parenthesis at 3, so end moves from 6 to 12 and the
            // whole colour is taken.
            if (open != std::wstring::npos && open < end) {
                size_t close = shorthand.find(L')', open);
                end = close == std::wstring::npos ? shorthand.size() : close + 1;
            }
            std::wstring word = shorthand.substr(start, end - start);
            uint32_t ignored;
            if (ParseCssColor(word, ignored)) return word;
            start = end + 1;
        }
    }
    if (color.empty() && node.HasAttribute(L"bgcolor")) color = node.GetAttribute(L"bgcolor");
    return color;
}

// Walks depth first and adds a parent before its descendants, so at equal z-index children land on
// top. originX and originY are the corner of the nearest positioned ancestor; unpositioned
// elements pass them on unchanged.
void Layout(const Node& node, int originX, int originY, std::vector<PaintBox>& boxes) {
    for (const auto& childPtr : node.children()) {
        const Node& child = *childPtr;
        if (!child.IsElement()) continue;
        // display:none drops the whole subtree, whereas visibility:hidden below drops only the
        // element's own box and still visits its children.
        if (AsciiLower(child.GetStyle(L"display")) == L"none") continue;
        std::wstring position = AsciiLower(child.GetStyle(L"position"));
        int x = originX;
        int y = originY;
        if (position == L"absolute" || position == L"fixed") {
            // Lengths that are absent or not in pixels stay 0. A box without a usable width or
            // height is still listed, but it has no area to paint or hit.
            int left = 0, top = 0, width = 0, height = 0;
            ParseLength(child.GetStyle(L"left"), left);
            ParseLength(child.GetStyle(L"top"), top);
            ParseLength(child.GetStyle(L"width"), width);
            ParseLength(child.GetStyle(L"height"), height);
            if (position == L"fixed") {
                // Fixed boxes are placed from the page corner and ignore the ancestors' origin;
                // absolute ones are offset from it.
                x = left;
                y = top;
            } else {
                x += left;
                y += top;
            }
            PaintBox box;
            box.rect = {x, y, std::max(width, 0), std::max(height, 0)};
            // The tree is only read here, but HitTest hands the node out as mutable. The pointer
            // is not owning, so a box must not outlive the node.
            box.node = const_cast<Node*>(&child);
            uint32_t argb = 0;
            bool hidden = AsciiLower(child.GetStyle(L"visibility")) == L"hidden";
            // Without a visible colour the box stays unfilled, yet it is kept for its text and for
            // hit testing.
            if (!hidden && ParseCssColor(BackgroundColorText(child), argb)) {
                box.filled = true;
                box.bgra = argb;
            }
            if (!hidden) boxes.push_back(box);
        }
        Layout(child, x, y, boxes);
    }
}

// One line of a box's text, with the look of the element it starts in.
struct TextLine {
    std::wstring text;
    // These defaults are the look at the root of the tree, where InheritedLook starts.
    int size = 16;
    bool bold = false;
    uint32_t rgb = 0x000000;
};

// Expects a lower case tag.
bool IsBlockTag(const std::wstring& tag) {
    static const wchar_t* const kBlocks[] = {L"p",     L"div",     L"h1",     L"h2",     L"h3", L"h4",
                                             L"h5",    L"h6",      L"li",     L"ul",     L"ol", L"tr",
                                             L"table", L"section", L"header", L"footer", L"br"};
    for (const wchar_t* block : kBlocks)
        if (tag == block) return true;
    return false;
}

// Must agree with the test in Layout: CollectLines skips exactly the elements that get a box
// there, otherwise their text would be drawn twice or not at all.
bool IsPositioned(const Node& node) {
    std::wstring position = AsciiLower(node.GetStyle(L"position"));
    return position == L"absolute" || position == L"fixed";
}

// The look of text in element: its own styles or its nearest ancestor's, headings large and bold.
TextLine LookOf(const Node& element, const TextLine& inherited) {
    TextLine look = inherited;
    // Only the style is inherited. CollectLines relies on a look having empty text when it starts
    // a line with it.
    look.text.clear();
    const std::wstring tag = AsciiLower(element.tag());
    if (tag.size() == 2 && tag[0] == L'h' && tag[1] >= L'1' && tag[1] <= L'6') {
        static const int kSizes[] = {32, 24, 19, 16, 13, 11};
        look.size = kSizes[tag[1] - L'1'];
        look.bold = true;
    } else if (tag == L"b" || tag == L"strong") {
        look.bold = true;
    }
    int size = 0;
    // Explicit styles come after the tag's defaults and so override them. Sizes that are not
    // positive pixel lengths keep the current size, and large ones are capped at 200.
    if (ParseLength(element.GetStyle(L"font-size"), size) && size > 0) look.size = std::min(size, 200);
    std::wstring weight = AsciiLower(element.GetStyle(L"font-weight"));
    if (weight == L"bold" || weight == L"700" || weight == L"800" || weight == L"900") look.bold = true;
    // Lets a style undo bold that came from a heading, a b element or an ancestor.
    if (weight == L"normal" || weight == L"400") look.bold = false;
    uint32_t argb = 0;
    // Alpha is dropped, since GDI text colours carry none.
    if (ParseCssColor(element.GetStyle(L"color"), argb)) look.rgb = argb & 0xFFFFFF;
    return look;
}

// The look of text in node, inherited along its ancestors.
TextLine InheritedLook(const Node& node) {
    // Recurses to the root first and applies the looks on the way back, so the nearest element has
    // the last word.
    TextLine inherited = node.parent() ? InheritedLook(*node.parent()) : TextLine();
    return node.IsElement() ? LookOf(node, inherited) : inherited;
}

// The text of a box as lines: its own flow content, block elements starting lines and blanks collapsed;
// positioned descendants are boxes of their own and hidden or non-visual elements show nothing.
void CollectLines(const Node& node, const TextLine& look, std::vector<TextLine>& lines) {
    // lines is shared by the whole recursion and its last entry is the line being built, so inline
    // elements carry on the line of the text before them.
    for (const auto& childPtr : node.children()) {
        const Node& child = *childPtr;
        if (child.IsText()) {
            for (wchar_t c : child.data()) {
                const bool blank = c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f';
                if (lines.empty()) lines.push_back(look);
                std::wstring& text = lines.back().text;
                if (blank) {
                    // Leading blanks are dropped and runs shrink to one, even across elements,
                    // because the check looks at the shared line: "a " followed by " b" in a
                    // nested element gives "a b".
                    if (!text.empty() && text.back() != L' ') text.push_back(L' ');
                } else {
                    if (text.empty()) lines.back() = look;  // a line takes the look of its first visible text
                    lines.back().text.push_back(c);
                }
            }
            continue;
        }
        if (!child.IsElement() || IsPositioned(child)) continue;
        const std::wstring tag = AsciiLower(child.tag());
        if (tag == L"script" || tag == L"style" || tag == L"head" || tag == L"title") continue;
        if (AsciiLower(child.GetStyle(L"display")) == L"none") continue;
        if (AsciiLower(child.GetStyle(L"visibility")) == L"hidden") continue;
        const bool block = IsBlockTag(tag);
        const TextLine childLook = LookOf(child, look);
        // A block opens a line before and after its content, so "a", a div with "b", then "c" give
        // three lines. Surplus empty lines do no harm, as DrawLines skips them.
        if (block) lines.push_back(childLook);
        CollectLines(child, childLook, lines);
        if (block) lines.push_back(look);
    }
}

// A 32-bit top-down DIB the painter draws into, so text can be drawn with GDI. Painter's thread only.
class PaintCanvas {
public:
    PaintCanvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // The negative height puts the top row first, and 32-bit rows have no padding, so pixel
        // (x, y) is at y * width + x just as in the caller's buffer.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(NULL);
        void* bits = nullptr;
        if (dc_) bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        // If GDI fails, bits_ stays null; Paint then fills the caller's buffer directly and
        // DrawLines does nothing.
        if (bitmap_) {
            old_ = SelectObject(dc_, bitmap_);
            bits_ = static_cast<uint32_t*>(bits);
            SetBkMode(dc_, TRANSPARENT);
        }
    }
    ~PaintCanvas() {
        // The bitmap has to be deselected before it can be deleted, and the DC goes last.
        if (old_) SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
    }
    PaintCanvas(const PaintCanvas&) = delete;
    PaintCanvas& operator=(const PaintCanvas&) = delete;

    // The pixels, or null when GDI gave no canvas. Call before writing to them directly.
    uint32_t* Pixels() {
        // GDI may batch its drawing, so pending text must be flushed before the pixels are touched
        // directly.
        if (bits_) GdiFlush();
        return bits_;
    }

    // Draws each line without wrapping, clipped to the box and starting 8 pixels in and 6 down.
    void DrawLines(const std::vector<TextLine>& lines, const PageRect& box) {
        if (!bits_ || box.width <= 0 || box.height <= 0) return;
        const int left = box.x + 8;
        int top = box.y + 6;
        RECT clip = {box.x, box.y, box.x + box.width, box.y + box.height};
        for (const TextLine& line : lines) {
            std::wstring text = line.text;
            while (!text.empty() && text.back() == L' ') text.pop_back();
            // Empty lines take up no height.
            if (text.empty()) continue;
            if (top >= clip.bottom) break;
            // A negative height asks for the character height rather than the cell height, which
            // matches a CSS font size more closely.
            HFONT font = CreateFontW(-line.size, 0, 0, 0, line.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                     DEFAULT_PITCH | FF_SWISS, L"Tahoma");
            HGDIOBJ previous = font ? SelectObject(dc_, font) : NULL;
            // COLORREF stores red in the low byte, the reverse of 0xRRGGBB, so the channels are
            // passed one by one.
            SetTextColor(dc_, RGB((line.rgb >> 16) & 0xFF, (line.rgb >> 8) & 0xFF, line.rgb & 0xFF));
            ExtTextOutW(dc_, left, top, ETO_CLIPPED, &clip, text.c_str(), static_cast<UINT>(text.size()), NULL);
            // The font must leave the DC before it is deleted.
            if (previous) SelectObject(dc_, previous);
            if (font) DeleteObject(font);
            // Advances by about four thirds of the size: 16 gives 16 + 5 = 21 pixels.
            top += line.size + line.size / 3;
        }
    }

    // Hands the picture over as opaque BGRA pixels (GDI leaves the alpha bytes of what it drew at zero).
    void CopyTo(uint32_t* out) {
        // Without a canvas the picture is already in out, so there is nothing to copy.
        if (!bits_) return;
        GdiFlush();
        const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        for (size_t i = 0; i < count; ++i) out[i] = bits_[i] | 0xFF000000u;
    }

private:
    int width_;
    int height_;
    HDC dc_ = NULL;
    HBITMAP bitmap_ = NULL;
    HGDIOBJ old_ = NULL;
    uint32_t* bits_ = nullptr;
};

// Missing or unparsable values such as "auto" count as 0; negative ones sort below that.
int ZIndex(const PaintBox& box) {
    int z = 0;
    ParseLength(box.node->GetStyle(L"z-index"), z);
    return z;
}

// Mixes by the alpha of over and returns an opaque pixel. The alpha of under is never read, so
// text pixels that GDI left at alpha zero blend correctly. Adding 127 rounds the division:
// 0x80FF0000 over white gives 0xFFFF7F7F.
uint32_t Blend(uint32_t under, uint32_t over) {
    uint32_t alpha = over >> 24;
    if (alpha == 255) return over;
    auto channel = [&](int shift) {
        uint32_t a = (under >> shift) & 0xFF;
        uint32_t b = (over >> shift) & 0xFF;
        return ((b * alpha + a * (255 - alpha) + 127) / 255) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace

// Yields 0xAARRGGBB. False means there is nothing to paint, either because the text is no known
// colour or because it is fully transparent, and argb is then unchanged.
bool ParseCssColor(const std::wstring& input, uint32_t& argb) {
    std::wstring text = AsciiLower(input);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    while (!text.empty() && text.front() == L' ') text.erase(0, 1);
    if (text.empty() || text == L"transparent") return false;
    if (text[0] == L'#') {
        std::wstring hex = text.substr(1);
        for (wchar_t c : hex) {
            if (HexDigit(c) < 0) return false;
        }
        if (hex.size() == 3) {
            // Times 17 doubles a hex digit (0x8 becomes 0x88), so "#f80" gives 0xFFFF8800.
            uint32_t r = HexDigit(hex[0]) * 17, g = HexDigit(hex[1]) * 17, b = HexDigit(hex[2]) * 17;
            argb = 0xFF000000u | (r << 16) | (g << 8) | b;
            return true;
        }
        if (hex.size() == 6) {
            argb = 0xFF000000u | static_cast<uint32_t>(std::wcstoul(hex.c_str(), nullptr, 16));
            return true;
        }
        return false;
    }
    if (text.compare(0, 4, L"rgb(") == 0 || text.compare(0, 5, L"rgba(") == 0) {
        size_t open = text.find(L'(');
        size_t close = text.find(L')', open);
        if (close == std::wstring::npos) return false;
        std::wstring inner = text.substr(open + 1, close - open - 1);
        // Alpha defaults to 1, so rgb() with three parts is opaque.
        double parts[4] = {0, 0, 0, 1};
        int count = 0;
        size_t start = 0;
        // The last part sets start to one past the end, which stops the loop. "1,2,3" has size 5,
        // so start becomes 6 with count at 3.
        while (count < 4 && start <= inner.size()) {
            size_t comma = inner.find(L',', start);
            if (comma == std::wstring::npos) comma = inner.size();
            std::wstring part = inner.substr(start, comma - start);
            wchar_t* end = nullptr;
            parts[count++] = std::wcstod(part.c_str(), &end);
            start = comma + 1;
        }
        if (count < 3) return false;
        // Limits to 0..255 and rounds: an alpha of 0.5 is 127.5, which becomes 128.
        auto clamp = [](double v) { return static_cast<uint32_t>(std::min(255.0, std::max(0.0, v)) + 0.5); };
        uint32_t alpha = clamp(parts[3] * 255.0);
        if (alpha == 0) return false;
        argb = (alpha << 24) | (clamp(parts[0]) << 16) | (clamp(parts[1]) << 8) | clamp(parts[2]);
        return true;
    }
    for (const NamedColor& c : kColors) {
        if (text == c.name) {
            argb = 0xFF000000u | c.rgb;
            return true;
        }
    }
    return false;
}

std::vector<PaintBox> PagePainter::Layout(const Document& document) {
    std::vector<PaintBox> boxes;
    // The qualifier is needed, since a plain Layout would find this member instead of the
    // recursive function. The body itself gets no box; its colour comes from Background.
    if (Node* body = document.body()) cef_engine::Layout(*body, 0, 0, boxes);
    // The sort must be stable so that boxes with equal z-index keep document order, later ones on
    // top.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const PaintBox& a, const PaintBox& b) { return ZIndex(a) < ZIndex(b); });
    return boxes;
}

// The body's colour wins over that of the html element. Blending over white keeps the result
// opaque even for translucent colours.
uint32_t PagePainter::Background(const Document& document) {
    uint32_t argb = 0;
    for (Node* node : {document.body(), document.html()}) {
        if (node && ParseCssColor(BackgroundColorText(*node), argb)) return Blend(0xFFFFFFFFu, argb);
    }
    return 0xFFFFFFFFu;
}

// bgra must hold width * height pixels of four bytes, with no gap between rows.
void PagePainter::Paint(const Document& document, uint8_t* bgra, int width, int height) {
    if (!bgra || width <= 0 || height <= 0) return;
    uint32_t* out = reinterpret_cast<uint32_t*>(bgra);
    PaintCanvas canvas(width, height);
    uint32_t* pixels = canvas.Pixels() ? canvas.Pixels() : out;
    std::fill(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height), Background(document));
    // Each box in order, its colour then its text, so a box on top covers the text of those under it.
    for (const PaintBox& box : Layout(document)) {
        if (box.filled) {
            // Fetched again for each filled box, because Pixels flushes the text drawn for the
            // boxes before it.
            pixels = canvas.Pixels() ? canvas.Pixels() : out;
            // Clipping to the picture keeps writes inside the buffer: a box at x = -10 with width
            // 30 fills columns 0 to 19.
            int x0 = std::max(0, box.rect.x), y0 = std::max(0, box.rect.y);
            int x1 = std::min(width, box.rect.x + box.rect.width), y1 = std::min(height, box.rect.y + box.rect.height);
            for (int y = y0; y < y1; ++y) {
                uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
                for (int x = x0; x < x1; ++x) row[x] = Blend(row[x], box.bgra);
            }
        }
        std::vector<TextLine> lines;
        // The look is worked out from the root, as a box can inherit from ancestors that have no
        // box themselves.
        CollectLines(*box.node, InheritedLook(*box.node), lines);
        canvas.DrawLines(lines, box.rect);
    }
    canvas.CopyTo(out);
}

Node* PagePainter::HitTest(const Document& document, int x, int y) {
    auto boxes = Layout(document);
    // Walks backwards so that the topmost box wins. Right and bottom edges are exclusive, so
    // adjoining boxes never share a pixel.
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        const PageRect& r = it->rect;
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return it->node;
    }
    // A point outside every box belongs to the body, which may be null.
    return document.body();
}

// The nearest element with a cursor other than "auto" decides. Text nodes are passed over, and a
// null node gives "default".
std::string PagePainter::CursorOf(const Node* node) {
    for (const Node* n = node; n; n = n->parent()) {
        if (!n->IsElement()) continue;
        std::wstring cursor = AsciiLower(n->GetStyle(L"cursor"));
        if (!cursor.empty() && cursor != L"auto") return Utf16ToUtf8(cursor);
    }
    return "default";
}

}  // namespace cef_engine
