// The painter of the page engine: lays out the absolutely positioned boxes of a document and paints their
// background colours and the text of their own content (one line per block, with GDI) into a BGRA
// buffer; also answers which element is under a point. Stateless, renderer thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PageEngine.h"

namespace cef_engine {

class Document;
class Node;

struct PaintBox {
    PageRect rect;
    bool filled = false;
    uint32_t bgra = 0;  // 0xAARRGGBB as stored little-endian: B, G, R, A
    Node* node = nullptr;
};

// Parses a CSS colour ("red", "#f00", "#ff0000", "rgb(255,0,0)", "rgba(...)"); false for none or
// "transparent".
bool ParseCssColor(const std::wstring& text, uint32_t& argb);

class PagePainter {
public:
    // Boxes in painting order (later ones on top).
    static std::vector<PaintBox> Layout(const Document& document);
    static uint32_t Background(const Document& document);
    static void Paint(const Document& document, uint8_t* bgra, int width, int height);
    // The topmost element whose box holds the point; the body when none does.
    static Node* HitTest(const Document& document, int x, int y);
    // The cursor style that applies to node (its own or an ancestor's), "default" when none.
    static std::string CursorOf(const Node* node);
};

}  // namespace cef_engine
