/*
 * Creates and frees 32-bit top-down GDI bitmaps whose pixels can be written directly in memory.
 * Create records the handle in a process-wide set under a mutex and Destroy takes it out again, so
 * IsDibBitmap can tell these bitmaps from foreign ones. Copying makes a new bitmap and copies the
 * pixels, so the copy has its own handle.
 */
#include "orvane/RenderDC.h"

#include <cstring>
#include <mutex>
#include <set>

namespace {

// Bitmaps made by DibObj: their layout is known, so drawing may touch their pixels directly.
std::mutex g_dibsLock;
std::set<HBITMAP>& Dibs() {
    static std::set<HBITMAP> dibs;
    return dibs;
}

}  // namespace

bool DibObj::IsDibBitmap(HBITMAP bitmap) {
    std::lock_guard<std::mutex> guard(g_dibsLock);
    return bitmap != NULL && Dibs().count(bitmap) != 0;
}

DibObj::DibObj() : m_bitmap(NULL), m_bits(NULL), m_width(0), m_height(0) {}

DibObj::DibObj(const DibObj& other) : DibObj() { *this = other; }

DibObj& DibObj::operator=(const DibObj& other) {
    if (this == &other) return *this;
    Destroy();
    // Copying an empty object, or a failed Create, leaves this one empty.
    if (other.IsValid() && Create(NULL, other.m_width, other.m_height, 0)) {
        memcpy(m_bits, other.m_bits, static_cast<size_t>(m_width) * m_height * 4);
    }
    return *this;
}

DibObj::~DibObj() { Destroy(); }

// A failed call leaves the object empty, as the old bitmap goes first. The largest accepted area
// is 0x1FFFFFFF pixels, which is 0x7FFFFFFC bytes at 4 bytes a pixel.
bool DibObj::Create(HDC hdc, int width, int height, UINT /*flags*/) {
    Destroy();
    // The byte count width * height * 4 must fit in an int for GDI.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > 0x1FFFFFFF) return false;
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap == NULL || bits == NULL) {
        if (bitmap) DeleteObject(bitmap);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(g_dibsLock);
        Dibs().insert(bitmap);
    }
    m_bitmap = bitmap;
    m_bits = static_cast<BYTE*>(bits);
    m_width = width;
    m_height = height;
    memset(m_bits, 0, static_cast<size_t>(width) * height * 4);
    return true;
}

void DibObj::Destroy() {
    if (m_bitmap) {
        {
            // The handle leaves the set before GDI frees it, because Windows may reuse the value
            // for an unrelated bitmap.
            std::lock_guard<std::mutex> guard(g_dibsLock);
            Dibs().erase(m_bitmap);
        }
        DeleteObject(m_bitmap);
    }
    m_bitmap = NULL;
    m_bits = NULL;
    m_width = 0;
    m_height = 0;
}
