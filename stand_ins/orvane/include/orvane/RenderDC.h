// Bitmaps and drawing. All of it runs on the thread that owns the bitmaps (the window's thread).
#pragma once

#include "orvane/OrvaneDefs.h"

// A 32-bit top-down device-independent bitmap: pixels are 4 bytes (blue, green, red, alpha), rows
// exactly width * 4 bytes apart, row 0 at the top. Copying makes a new bitmap with the same pixels.
class ORVANE_API DibObj {
public:
    DibObj();
    DibObj(const DibObj& other);
    DibObj& operator=(const DibObj& other);
    ~DibObj();

    // (Re)creates the bitmap; the pixels start at 0. hdc may be NULL; flags are reserved (pass 0).
    // False (and no bitmap) when width or height is not positive or the system refuses.
    bool Create(HDC hdc, int width, int height, UINT flags = 0);
    void Destroy();
    bool IsValid() const { return m_bitmap != NULL; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetStride() const { return m_width * 4; }
    HBITMAP GetBitmap() const { return m_bitmap; }
    // Pixel memory (width * height * 4 bytes) or NULL.
    BYTE* GetBits() const { return m_bits; }
    // True for a bitmap handle that a live DibObj made.
    static bool IsDibBitmap(HBITMAP bitmap);

private:
    HBITMAP m_bitmap;
    BYTE* m_bits;
    int m_width;
    int m_height;
};

// An image made from a bitmap handle. It owns the handle until Detach: Release (and the destructor)
// delete a bitmap still held. The ImageObj object itself is owned by whoever created it.
class ORVANE_API ImageObj {
public:
    explicit ImageObj(HBITMAP bitmap = NULL);
    ~ImageObj();
    ImageObj(const ImageObj&) = delete;
    ImageObj& operator=(const ImageObj&) = delete;

    // Gives the handle back to the caller; the image holds nothing afterwards.
    HBITMAP Detach();
    // Deletes the held bitmap, if any.
    void Release();
    HBITMAP GetBitmap() const { return m_bitmap; }
    int GetWidth() const;
    int GetHeight() const;

private:
    HBITMAP m_bitmap;
};

// Drawing onto a DibObj (the device). Owned by the caller, used on the device's thread.
class ORVANE_API IRenderDC {
public:
    IRenderDC();
    explicit IRenderDC(DibObj* device);
    ~IRenderDC();
    IRenderDC(const IRenderDC&) = delete;
    IRenderDC& operator=(const IRenderDC&) = delete;

    void SetDevice(DibObj* device);
    DibObj* GetDevice() const { return m_device; }
    // Limits all drawing to rc (device coordinates) until ClearClip.
    void SetClip(const RECT& rc);
    void ClearClip();

    // Copies the src part of image to the dst part of the device, clipped to both bitmaps (and the
    // clip). Sizes that differ are stretched. params is reserved (pass NULL). False when nothing could
    // be drawn (no device, no image, empty rectangles).
    bool DrawImage(ImageObj* image, const RECT& dst, const RECT& src, const void* params = NULL);
    bool DrawImage(ImageObj* image, const RECT* dst, const RECT* src, const void* params = NULL);
    bool DrawImage(ImageObj& image, const RECT& dst, const RECT& src, const void* params = NULL) {
        return DrawImage(&image, dst, src, params);
    }

    // Fills rc with an opaque colour (0xAARRGGBB; alpha 0 draws nothing).
    void FillRect(const RECT& rc, DWORD argb);
    // A frame of the given width inside rc.
    void DrawBorder(const RECT& rc, DWORD argb, int width);
    // Text in rc with DrawTextW format flags (DT_*), font height in pixels (0: 14).
    void DrawString(const wchar_t* text, const RECT& rc, DWORD argb, UINT format, int fontHeight);

private:
    bool Clip(RECT& rc) const;

    DibObj* m_device;
    RECT m_clip;
    bool m_hasClip;
};
