/*
 * Draws images, rectangles, borders and text into the bitmap of a DibObj. Drawing is first cut
 * down by Clip to the device and the optional clip rectangle, and nothing is drawn if no area is
 * left. Fills and same-size copies between DibObj bitmaps work on raw memory through PixelView,
 * while text, stretching and other bitmaps use GDI with a BitmapDC. GDI may queue its work, so
 * GdiFlush has to come before direct access to pixels. The device is held by plain pointer, so it
 * must outlive its use here.
 */
#include "orvane/RenderDC.h"

#include <cstring>

namespace {

// Direct pixel access to a bitmap made by DibObj (32-bit, top-down, rows width * 4 bytes apart).
// Other bitmaps go through GDI, which knows their format and row order.
struct PixelView {
    BYTE* bits = NULL;
    int width = 0;
    int height = 0;

    bool Read(HBITMAP bitmap) {
        if (!DibObj::IsDibBitmap(bitmap)) return false;
        DIBSECTION section;
        // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns
        // a smaller size.
        if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section)) return false;
        if (section.dsBm.bmBits == NULL || section.dsBm.bmBitsPixel != 32) return false;
        bits = static_cast<BYTE*>(section.dsBm.bmBits);
        width = section.dsBm.bmWidth;
        height = section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight : section.dsBm.bmHeight;
        return width > 0 && height > 0;
    }
    // The range of y is not checked here, so callers clip first. With a width of 100, row 2 starts
    // 800 bytes in.
    BYTE* Row(int y) const { return bits + static_cast<size_t>(y) * width * 4; }
};

// Selects a bitmap into a fresh memory DC for GDI drawing, and undoes it.
class BitmapDC {
public:
    explicit BitmapDC(HBITMAP bitmap) : m_dc(CreateCompatibleDC(NULL)), m_old(NULL) {
        // GDI lets a bitmap be selected into one DC at a time, so this fails while another DC
        // holds it, and Get then returns NULL.
        if (m_dc) m_old = SelectObject(m_dc, bitmap);
    }
    ~BitmapDC() {
        if (m_dc) {
            // The bitmap must be selected out before the DC is deleted, so that it can be selected
            // or deleted elsewhere.
            if (m_old) SelectObject(m_dc, m_old);
            DeleteDC(m_dc);
        }
    }
    HDC Get() const { return m_old ? m_dc : NULL; }

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// COLORREF keeps red in the low byte, so 0xFF102030 becomes 0x00302010; alpha is dropped.
COLORREF ToColorRef(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

}  // namespace

IRenderDC::IRenderDC() : m_device(NULL), m_clip(), m_hasClip(false) {}

IRenderDC::IRenderDC(DibObj* device) : IRenderDC() { m_device = device; }

IRenderDC::~IRenderDC() {}

void IRenderDC::SetDevice(DibObj* device) { m_device = device; }

void IRenderDC::SetClip(const RECT& rc) {
    m_clip = rc;
    m_hasClip = true;
}

void IRenderDC::ClearClip() { m_hasClip = false; }

// Shrinks rc in place and returns false when nothing is left or there is no valid device, so after
// a true result the coordinates lie within the bitmap.
bool IRenderDC::Clip(RECT& rc) const {
    if (m_device == NULL || !m_device->IsValid()) return false;
    RECT bounds = {0, 0, m_device->GetWidth(), m_device->GetHeight()};
    if (!IntersectRect(&rc, &rc, &bounds)) return false;
    if (m_hasClip && !IntersectRect(&rc, &rc, &m_clip)) return false;
    return true;
}

bool IRenderDC::DrawImage(ImageObj* image, const RECT* dst, const RECT* src, const void* params) {
    if (dst == NULL || src == NULL) return false;
    return DrawImage(image, *dst, *src, params);
}

bool IRenderDC::DrawImage(ImageObj* image, const RECT& dst, const RECT& src, const void*) {
    if (image == NULL || image->GetBitmap() == NULL || m_device == NULL || !m_device->IsValid()) {
        return false;
    }
    const int dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
    const int srcW = src.right - src.left, srcH = src.bottom - src.top;
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return false;

    PixelView from;
    const bool direct = from.Read(image->GetBitmap());
    const int imageW = direct ? from.width : image->GetWidth();
    const int imageH = direct ? from.height : image->GetHeight();

    if (dstW == srcW && dstH == srcH) {
        // Same size: clip the pair of rectangles against both bitmaps, keeping them aligned.
        RECT d = dst;
        RECT s = src;
        const RECT imageBounds = {0, 0, imageW, imageH};
        // For example, a 100 by 50 image drawn whole at left -10 gives sClip -10 to 90; a device
        // 200 wide cuts d to 0 to 90, and shifting back makes s 10 to 100.
        RECT sClip;
        if (!IntersectRect(&sClip, &s, &imageBounds)) return false;
        OffsetRect(&sClip, dst.left - src.left, dst.top - src.top);  // into device coordinates
        if (!IntersectRect(&d, &d, &sClip) || !Clip(d)) return false;
        s = d;
        OffsetRect(&s, src.left - dst.left, src.top - dst.top);
        const int w = d.right - d.left, h = d.bottom - d.top;
        if (direct) {
            PixelView to;
            if (!to.Read(m_device->GetBitmap())) return false;
            GdiFlush();
            for (int row = 0; row < h; ++row) {
                memmove(to.Row(d.top + row) + static_cast<size_t>(d.left) * 4,
                        from.Row(s.top + row) + static_cast<size_t>(s.left) * 4, static_cast<size_t>(w) * 4);
            }
            return true;
        }
        BitmapDC target(m_device->GetBitmap());
        BitmapDC source(image->GetBitmap());
        if (!target.Get() || !source.Get()) return false;
        return BitBlt(target.Get(), d.left, d.top, w, h, source.Get(), s.left, s.top, SRCCOPY) != FALSE;
    }

    // Different sizes: let GDI stretch, clipped to the device (and the clip) by a clip region.
    RECT visible = dst;
    if (!Clip(visible)) return false;
    BitmapDC target(m_device->GetBitmap());
    BitmapDC source(image->GetBitmap());
    if (!target.Get() || !source.Get()) return false;
    // The full rectangles go to StretchBlt so that the scale stays right; this region trims what
    // falls outside.
    IntersectClipRect(target.Get(), visible.left, visible.top, visible.right, visible.bottom);
    SetStretchBltMode(target.Get(), COLORONCOLOR);
    return StretchBlt(target.Get(), dst.left, dst.top, dstW, dstH, source.Get(), src.left, src.top, srcW, srcH,
                      SRCCOPY) != FALSE;
}

void IRenderDC::FillRect(const RECT& rc, DWORD argb) {
    if ((argb >> 24) == 0) return;
    RECT area = rc;
    if (!Clip(area)) return;
    PixelView to;
    if (!to.Read(m_device->GetBitmap())) {
        BitmapDC target(m_device->GetBitmap());
        if (!target.Get()) return;
        HBRUSH brush = CreateSolidBrush(ToColorRef(argb));
        ::FillRect(target.Get(), &area, brush);
        DeleteObject(brush);
        return;
    }
    GdiFlush();
    // A nonzero alpha is not blended: 0x80FF0000 is written as opaque 0xFFFF0000.
    const DWORD pixel = argb | 0xFF000000u;
    for (int y = area.top; y < area.bottom; ++y) {
        DWORD* row = reinterpret_cast<DWORD*>(to.Row(y));
        for (int x = area.left; x < area.right; ++x) row[x] = pixel;
    }
}

void IRenderDC::DrawBorder(const RECT& rc, DWORD argb, int width) {
    if (width <= 0) return;
    // The strips lie along the inner edge of rc: with width 2, the bottom one runs from rc.bottom
    // - 2 to rc.bottom. Corners are painted twice, which does not show because FillRect does not
    // blend.
    RECT top = {rc.left, rc.top, rc.right, rc.top + width};
    RECT bottom = {rc.left, rc.bottom - width, rc.right, rc.bottom};
    RECT left = {rc.left, rc.top, rc.left + width, rc.bottom};
    RECT right = {rc.right - width, rc.top, rc.right, rc.bottom};
    FillRect(top, argb);
    FillRect(bottom, argb);
    FillRect(left, argb);
    FillRect(right, argb);
}

void IRenderDC::DrawString(const wchar_t* text, const RECT& rc, DWORD argb, UINT format, int fontHeight) {
    if (text == NULL || *text == L'\0' || (argb >> 24) == 0) return;
    RECT visible = rc;
    if (!Clip(visible)) return;
    BitmapDC target(m_device->GetBitmap());
    HDC dc = target.Get();
    if (!dc) return;
    // A negative height asks for character height rather than cell height; a fontHeight of zero or
    // less falls back to 14.
    HFONT font =
        CreateFontW(-(fontHeight > 0 ? fontHeight : 14), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : NULL;
    IntersectClipRect(dc, visible.left, visible.top, visible.right, visible.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColorRef(argb));
    // The text is laid out in the whole rc, not the visible part, so centring or wrapping does not
    // shift when part is clipped.
    RECT box = rc;
    DrawTextW(dc, text, -1, &box, format);
    GdiFlush();
    // The font must be selected out of the DC before it is deleted.
    if (oldFont) SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
    // GDI leaves the alpha of the pixels it wrote at 0: make the drawn area opaque again.
    PixelView to;
    if (to.Read(m_device->GetBitmap())) {
        for (int y = visible.top; y < visible.bottom; ++y) {
            BYTE* row = to.Row(y);
            for (int x = visible.left; x < visible.right; ++x) row[x * 4 + 3] = 0xFF;
        }
    }
}
