#include "formats/CServiceIcnsPng.h"

#include "model/CByteReader.h"
#include "model/CDataPixel.h"
#include "model/CPngChunks.h"

#include <QtGlobal>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

struct PngSource
{
    CByteReader reader;
    std::int64_t position;
};

// Everything one decoding allocates. It lives in the caller's frame, outside the function that
// calls setjmp, so its fields keep their values when libpng jumps back.
struct PngState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<CDataPixel> pixel;
    png_bytep* rows = nullptr;

    PngState() = default;
    PngState(PngState const&) = delete;
    PngState& operator=(PngState const&) = delete;
    ~PngState()
    {
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
    }
};

// Palette, grey, packed and 16-bit data all become 8-bit red, green, blue, alpha, stored in the
// byte order of a pixel word in memory, so that libpng writes the words themselves.
void ExpandToPixelWords(png_structp png, png_infop info, bool rounded)
{
    int const colorType = png_get_color_type(png, info);
    int const bitDepth = png_get_bit_depth(png, info);
    bool const hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency)
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16 && rounded)
        png_set_scale_16(png);
    else if (bitDepth == 16)
        png_set_strip_16(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
#else
    png_set_swap_alpha(png);
#endif
    png_set_interlace_handling(png);
}

bool AllocateRows(PngState* state, png_uint_32 width, png_uint_32 height)
{
    if (std::uint64_t(width) * height > std::uint64_t(std::numeric_limits<int>::max()) / 4)
        return false;
    state->pixel = std::make_unique<CDataPixel>(int(width), int(height));
    state->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!state->pixel->pixels || !state->rows)
        return false;
    for (png_uint_32 y = 0; y < height; ++y)
        state->rows[y] = reinterpret_cast<png_bytep>(state->pixel->pixels + std::size_t(width) * y);
    return true;
}

// A warning, such as one about image data past the last row, leaves the picture as read.
void IgnoreWarning(png_structp, png_const_charp) {}

// Any libpng error lands back here and abandons the picture; the caller frees the state.
bool ReadImage(PngState* state, PngSource* source, int maxSide, bool rounded)
{
    if (setjmp(png_jmpbuf(state->png)))
        return false;
    png_set_read_fn(state->png, source, icns_png_read_memory);
    // The image data check has let through only a little surplus past the rows: libpng reads the
    // rows and passes over the rest instead of refusing the picture for it.
    png_set_benign_errors(state->png, 1);
    png_set_user_limits(state->png, png_uint_32(maxSide), png_uint_32(maxSide));
    png_read_info(state->png, state->info);
    ExpandToPixelWords(state->png, state->info, rounded);
    png_read_update_info(state->png, state->info);
    png_uint_32 const width = png_get_image_width(state->png, state->info);
    png_uint_32 const height = png_get_image_height(state->png, state->info);
    if (png_get_rowbytes(state->png, state->info) != std::size_t(width) * 4 || !AllocateRows(state, width, height))
        return false;
    png_read_image(state->png, state->rows);
    return true;
}

} // namespace

void icns_png_read_memory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    unsigned char const* bytes =
        count > PNG_SIZE_MAX / 2 ? nullptr : source->reader.Span(source->position, std::int64_t(count));
    if (!bytes)
        png_error(png, "PNG data ends inside the element");
    std::memcpy(out, bytes, count);
    source->position += std::int64_t(count);
}

CDataPixel* CServiceIcnsPng::Decode(unsigned char const* data, int length, int maxSide, bool rounded)
{
    PngSource source{CByteReader(data, length), 0};
    if (!CPngChunks::IsWhole(source.reader))
        return nullptr;
    PngState state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (!state.png)
        return nullptr;
    state.info = png_create_info_struct(state.png);
    if (!state.info || !ReadImage(&state, &source, maxSide, rounded))
        return nullptr;
    return state.pixel.release();
}
