/*
 * Owns one GDI bitmap handle and deletes it on destruction, unless Detach has passed it to the
 * caller; sizes are asked from GDI and are 0 without a bitmap.
 */
#include "orvane/RenderDC.h"

ImageObj::ImageObj(HBITMAP bitmap) : m_bitmap(bitmap) {}

ImageObj::~ImageObj() { Release(); }

HBITMAP ImageObj::Detach() {
    HBITMAP bitmap = m_bitmap;
    m_bitmap = NULL;
    return bitmap;
}

void ImageObj::Release() {
    if (m_bitmap) DeleteObject(m_bitmap);
    m_bitmap = NULL;
}

int ImageObj::GetWidth() const {
    BITMAP info;
    if (m_bitmap == NULL || GetObjectW(m_bitmap, sizeof(info), &info) == 0) return 0;
    return info.bmWidth;
}

int ImageObj::GetHeight() const {
    BITMAP info;
    if (m_bitmap == NULL || GetObjectW(m_bitmap, sizeof(info), &info) == 0) return 0;
    return info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
}
