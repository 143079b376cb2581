#include "Driver.h"

#include <algorithm>
#include <cstdio>

namespace driver {

Picture Draw(int width, int height, DWORD background, const std::function<void(HDC)>& draw)
{
    if (width <= 0 || height <= 0)
        return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    Picture picture{width, height, std::vector<DWORD>(static_cast<size_t>(width) * height, background)};
    std::copy(picture.pixels.begin(), picture.pixels.end(), static_cast<DWORD*>(bits));
    draw(memory);
    GdiFlush();
    std::copy(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + picture.pixels.size(), picture.pixels.begin());
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    for (DWORD& pixel : picture.pixels)
        pixel &= 0xFFFFFF;
    return picture;
}

Picture Capture(const RECT& r)
{
    return Draw(r.right - r.left, r.bottom - r.top, 0, [&](HDC memory) {
        HDC screen = GetDC(nullptr);
        BitBlt(memory, 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY);
        ReleaseDC(nullptr, screen);
    });
}

Picture CaptureWindow(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return Capture(r);
}

Picture CaptureScreen()
{
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return Capture(screen);
}

Picture Crop(const Picture& screen, const RECT& r)
{
    Picture part;
    RECT clipped;
    const RECT all{0, 0, screen.width, screen.height};
    if (!IntersectRect(&clipped, &r, &all))
        return part;
    part.width = clipped.right - clipped.left;
    part.height = clipped.bottom - clipped.top;
    for (int y = clipped.top; y < clipped.bottom; ++y)
        for (int x = clipped.left; x < clipped.right; ++x)
            part.pixels.push_back(screen.pixels[static_cast<size_t>(y) * screen.width + x]);
    return part;
}

bool WaitUntilDrawn(HWND hwnd, const Picture* before)
{
    Picture last = CaptureWindow(hwnd);
    return WaitFor([&] {
        Picture now = CaptureWindow(hwnd);
        const bool settled = !now.pixels.empty() && now.pixels == last.pixels &&
                             (!before || before->pixels != now.pixels);
        last = std::move(now);
        return settled;
    }, 5s);
}

bool WaitUntilInked(HWND hwnd)
{
    return WaitFor([&] {
        const Picture now = CaptureWindow(hwnd);
        return !now.pixels.empty() &&
               std::find_if(now.pixels.begin(), now.pixels.end(), [&](DWORD p) { return p != now.pixels[0]; }) !=
                   now.pixels.end();
    }, 5s);
}

namespace {

unsigned long Crc(const unsigned char* data, size_t size, unsigned long crc = 0)
{
    static unsigned long table[256];
    if (!table[1])
        for (unsigned long n = 0; n < 256; ++n) {
            unsigned long c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320UL ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    crc ^= 0xFFFFFFFFUL;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFUL;
}

void Put32(std::string& out, unsigned long v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& out, const char* type, const std::string& data)
{
    Put32(out, static_cast<unsigned long>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, Crc(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

}  // namespace

// An RGB PNG with its image data in stored (uncompressed) deflate blocks.
bool WritePng(const Picture& picture, const std::wstring& path)
{
    std::string raw;
    for (int y = 0; y < picture.height; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < picture.width; ++x) {
            const DWORD p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
        }
    }
    std::string zlib = "\x78\x01";
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n >= raw.size();
        zlib += static_cast<char>(last ? 1 : 0);
        zlib += static_cast<char>(n & 0xFF);
        zlib += static_cast<char>(n >> 8);
        zlib += static_cast<char>(~n & 0xFF);
        zlib += static_cast<char>((~n >> 8) & 0xFF);
        zlib.append(raw, pos, n);
        pos += n;
        if (last)
            break;
    }
    unsigned long a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32(zlib, (b << 16) | a);

    std::string header;
    Put32(header, static_cast<unsigned long>(picture.width));
    Put32(header, static_cast<unsigned long>(picture.height));
    header += '\x08';  // 8 bits per sample
    header += '\x02';  // RGB
    header.append(3, '\0');  // deflate, no filter, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", "");
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
    return fclose(file) == 0 && ok;
}

}  // namespace driver
