#include "formats/CServiceIcnsJp2.h"

#include "model/CByteReader.h"
#include "model/CDataPixel.h"
#include "model/CServiceParallel.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>

void icns_opj_error_callback(char const*, void*)
{
}

void icns_opj_warning_callback(char const*, void*)
{
}

void icns_opj_info_callback(char const*, void*)
{
}

namespace {

constexpr int ComponentCount = 4;
// Pictures that macOS writes carry red, green and blue only; they are opaque.
constexpr int OpaqueComponentCount = 3;
// A grid of 16-pixel tiles over the largest accepted picture.
constexpr std::uint64_t MaxTiles = 4096;
// Pixels per thread of the library: below that a thread costs more than it saves.
constexpr std::int64_t PixelsPerThread = 65536;
// What the library holds per pixel while it decodes four components: the samples of the image,
// the tile's coefficients and the code blocks' buffers (19 bytes measured at 1024 x 1024).
constexpr std::int64_t WorkingBytesPerPixel = 20;
// Encoding costs several times what decoding does per pixel, so its threads pay off sooner.
constexpr std::int64_t EncodedPixelsPerThread = 16384;

// The library's objects of one decoding or encoding, released on every path.
struct Jp2Session
{
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;

    Jp2Session() = default;
    Jp2Session(Jp2Session const&) = delete;
    Jp2Session& operator=(Jp2Session const&) = delete;
    ~Jp2Session()
    {
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
        if (image)
            opj_image_destroy(image);
    }

    void SetHandlers() const
    {
        opj_set_error_handler(codec, icns_opj_error_callback, stderr);
        opj_set_warning_handler(codec, icns_opj_warning_callback, stderr);
        opj_set_info_handler(codec, icns_opj_info_callback, stderr);
    }

    // The code blocks of a picture are coded independently, so the result is the same on any
    // number of threads; a library built without threads keeps its one.
    void SetThreads(std::int64_t pixels, std::int64_t pixelsPerThread) const
    {
        auto const threads = std::clamp<std::int64_t>(pixels / pixelsPerThread, 1, CServiceParallel::Threads());
        if (threads > 1)
            opj_codec_set_threads(codec, int(threads));
    }
};

// The element data as the library's input stream; every read is checked against its end.
struct Jp2Source
{
    CByteReader reader;
    std::int64_t position;
};

OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* source = static_cast<Jp2Source*>(user);
    std::int64_t const remaining = source->reader.size() - source->position;
    if (remaining <= 0)
        return OPJ_SIZE_T(-1);
    std::int64_t const n = count < OPJ_SIZE_T(remaining) ? std::int64_t(count) : remaining;
    unsigned char const* bytes = source->reader.Span(source->position, n);
    if (!bytes)
        return OPJ_SIZE_T(-1);
    std::memcpy(buffer, bytes, std::size_t(n));
    source->position += n;
    return OPJ_SIZE_T(n);
}

OPJ_OFF_T SkipSource(OPJ_OFF_T count, void* user)
{
    auto* source = static_cast<Jp2Source*>(user);
    if (count > source->reader.size() - source->position || count < -source->position)
        return -1;
    source->position += count;
    return count;
}

OPJ_BOOL SeekSource(OPJ_OFF_T offset, void* user)
{
    auto* source = static_cast<Jp2Source*>(user);
    if (offset < 0 || offset > source->reader.size())
        return OPJ_FALSE;
    source->position = offset;
    return OPJ_TRUE;
}

// The encoder's output; the JP2 writer seeks back to fill in box lengths.
struct Jp2Sink
{
    QByteArray bytes;
    qsizetype position = 0;

    bool Reach(std::int64_t end)
    {
        if (end < 0 || end > std::numeric_limits<int>::max())
            return false;
        if (end > bytes.size())
            bytes.resize(qsizetype(end), '\0');
        return true;
    }
};

OPJ_SIZE_T WriteSink(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* sink = static_cast<Jp2Sink*>(user);
    if (count > OPJ_SIZE_T(std::numeric_limits<int>::max()) || !sink->Reach(sink->position + std::int64_t(count)))
        return OPJ_SIZE_T(-1);
    std::memcpy(sink->bytes.data() + sink->position, buffer, count);
    sink->position += qsizetype(count);
    return count;
}

OPJ_OFF_T SkipSink(OPJ_OFF_T count, void* user)
{
    auto* sink = static_cast<Jp2Sink*>(user);
    if (!sink->Reach(sink->position + count))
        return -1;
    sink->position += qsizetype(count);
    return count;
}

OPJ_BOOL SeekSink(OPJ_OFF_T offset, void* user)
{
    auto* sink = static_cast<Jp2Sink*>(user);
    if (!sink->Reach(offset))
        return OPJ_FALSE;
    sink->position = qsizetype(offset);
    return OPJ_TRUE;
}

// A sample of any precision as 8 bits: signed samples are lifted, wider ones rounded half up.
unsigned Sample8(OPJ_INT32 sample, OPJ_UINT32 precision, bool isSigned)
{
    std::int64_t value = sample;
    if (isSigned && precision > 0 && precision < 63)
        value += std::int64_t(1) << (precision - 1);
    if (precision > 8 && precision < 63) {
        unsigned const shift = precision - 8;
        value = (value >> shift) + ((value >> (shift - 1)) & 1);
    }
    return unsigned(std::clamp<std::int64_t>(value, 0, 255));
}

// The codestream of a JP2 file: the content of its first top-level 'jp2c' box.
CByteReader FindCodestream(CByteReader const& jp2)
{
    std::int64_t position = 0;
    while (jp2.Has(position, 8)) {
        std::uint32_t length = 0;
        std::uint32_t type = 0;
        jp2.U32BE(position, length);
        jp2.U32BE(position + 4, type);
        std::int64_t header = 8;
        std::int64_t size = length;
        if (length == 0) {
            size = jp2.size() - position;
        } else if (length == 1) {
            std::uint32_t high = 0;
            std::uint32_t low = 0;
            if (!jp2.U32BE(position + 8, high) || !jp2.U32BE(position + 12, low) || high != 0)
                return CByteReader(nullptr, 0);
            header = 16;
            size = low;
        }
        if (size < header || !jp2.Has(position, size))
            return CByteReader(nullptr, 0);
        if (type == 0x6A703263U) // 'jp2c'
            return jp2.Sub(position + header, size - header);
        position += size;
    }
    return CByteReader(nullptr, 0);
}

std::uint64_t TileCount(std::uint32_t extent, std::uint32_t tileOffset, std::uint32_t tileSize)
{
    return extent > tileOffset ? (std::uint64_t(extent) - tileOffset + tileSize - 1) / tileSize : 0;
}

// The image size (SIZ) segment is read before the library sees it: the library allocates its
// tile and component records while it reads the header, so a few changed bytes could make it
// ask for hundreds of megabytes. The pixels of the image area are handed back.
struct SizeSegment
{
    std::uint32_t field[8] = {};
    std::uint16_t components = 0;
};

bool ReadSizeSegment(CByteReader const& jp2, SizeSegment& segment)
{
    CByteReader const codestream = FindCodestream(jp2);
    std::uint16_t start = 0;
    std::uint16_t marker = 0;
    if (!codestream.U16BE(0, start) || !codestream.U16BE(2, marker) || start != 0xFF4F || marker != 0xFF51)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!codestream.U32BE(8 + 4 * i, segment.field[i]))
            return false;
    return codestream.U16BE(40, segment.components);
}

bool SizeSegmentFits(CByteReader const& jp2, int maxSide, std::int64_t& pixels)
{
    SizeSegment segment;
    if (!ReadSizeSegment(jp2, segment))
        return false;
    std::uint16_t const components = segment.components;
    auto const [width, height, x0, y0, tileWidth, tileHeight, tileX0, tileY0] = segment.field;
    if (width < x0 || height < y0 || width - x0 > std::uint32_t(maxSide) || height - y0 > std::uint32_t(maxSide))
        return false;
    if (tileWidth == 0 || tileHeight == 0 || components == 0 || components > ComponentCount)
        return false;
    pixels = std::int64_t(width - x0) * (height - y0);
    return TileCount(width, tileX0, tileWidth) * TileCount(height, tileY0, tileHeight) <= MaxTiles;
}

bool HeaderFits(opj_image_t const& image, int maxSide)
{
    return image.numcomps <= ComponentCount && image.x1 >= image.x0 && image.y1 >= image.y0
        && image.x1 - image.x0 <= OPJ_UINT32(maxSide) && image.y1 - image.y0 <= OPJ_UINT32(maxSide);
}

bool ComponentsUsable(opj_image_t const& image, int maxSide)
{
    if ((image.numcomps != ComponentCount && image.numcomps != OpaqueComponentCount) || !image.comps)
        return false;
    opj_image_comp_t const& first = image.comps[0];
    if (first.w == 0 || first.h == 0 || first.w > OPJ_UINT32(maxSide) || first.h > OPJ_UINT32(maxSide))
        return false;
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        opj_image_comp_t const& component = image.comps[c];
        if (component.w != first.w || component.h != first.h || !component.data)
            return false;
    }
    return true;
}

// One component into the byte at shift of every pixel word.
void StoreComponent(opj_image_comp_t const& component, int shift, CDataPixel& pixel)
{
    if (component.prec == 8 && !component.sgnd) {
        for (int i = 0; i < pixel.count; ++i)
            pixel.pixels[i] |= unsigned(std::clamp<OPJ_INT32>(component.data[i], 0, 255)) << shift;
        return;
    }
    for (int i = 0; i < pixel.count; ++i)
        pixel.pixels[i] |= Sample8(component.data[i], component.prec, component.sgnd != 0) << shift;
}

CDataPixel* ToPixel(opj_image_t const& image)
{
    auto* pixel = new CDataPixel(int(image.comps[0].w), int(image.comps[0].h));
    int const components = int(image.numcomps);
    std::fill(pixel->pixels, pixel->pixels + pixel->count, components == OpaqueComponentCount ? 0xFF000000U : 0U);
    int const shifts[ComponentCount] = {16, 8, 0, 24};
    for (int c = 0; c < components; ++c)
        StoreComponent(image.comps[c], shifts[c], *pixel);
    return pixel;
}

// The samples are written in one pass over the pixels, so the image is made without the zeroed
// sample buffers that opj_image_create would clear first.
opj_image_t* NewImage(CDataPixel const& pixel, int components)
{
    opj_image_cmptparm_t parameters[ComponentCount] = {};
    for (opj_image_cmptparm_t& component : parameters) {
        component.dx = 1;
        component.dy = 1;
        component.w = OPJ_UINT32(pixel.width);
        component.h = OPJ_UINT32(pixel.height);
        component.prec = 8;
        component.sgnd = 0;
    }
    opj_image_t* image = opj_image_tile_create(OPJ_UINT32(components), parameters, OPJ_CLRSPC_SRGB);
    if (!image)
        return nullptr;
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = OPJ_UINT32(pixel.width);
    image->y1 = OPJ_UINT32(pixel.height);
    OPJ_INT32* samples[ComponentCount] = {};
    for (int c = 0; c < components; ++c) {
        samples[c] = static_cast<OPJ_INT32*>(opj_image_data_alloc(sizeof(OPJ_INT32) * std::size_t(pixel.count)));
        image->comps[c].data = samples[c];
        if (!samples[c]) {
            opj_image_destroy(image);
            return nullptr;
        }
    }
    // Held in locals, as the stores to the samples could otherwise change them for the compiler,
    // which then cannot vectorise the loop.
    unsigned const* words = pixel.pixels;
    int const count = pixel.count;
    int const shifts[ComponentCount] = {16, 8, 0, 24};
    for (int c = 0; c < components; ++c) {
        OPJ_INT32* out = samples[c];
        int const shift = shifts[c];
        for (int i = 0; i < count; ++i)
            out[i] = OPJ_INT32((words[i] >> shift) & 0xFF);
    }
    return image;
}

// Each level halves the picture, and the smallest must keep at least one pixel a side: a
// 16-pixel picture takes five levels, 32 pixels and more the library's usual most.
int Resolutions(CDataPixel const& pixel, int most)
{
    int const side = std::min(pixel.width, pixel.height);
    int levels = 1;
    while (levels < most && (side >> levels) > 0)
        ++levels;
    return levels;
}

} // namespace

std::int64_t CServiceIcnsJp2::WorkingBytes(unsigned char const* data, int length, int maxSide)
{
    std::int64_t pixels = 0;
    return SizeSegmentFits(CByteReader(data, length), maxSide, pixels) ? pixels * WorkingBytesPerPixel : 0;
}

bool CServiceIcnsJp2::IsLargerThan(unsigned char const* data, int length, int maxSide)
{
    SizeSegment segment;
    if (!ReadSizeSegment(CByteReader(data, length), segment))
        return false;
    auto const [width, height, x0, y0] = std::tie(segment.field[0], segment.field[1], segment.field[2], segment.field[3]);
    return width >= x0 && height >= y0 && std::max(width - x0, height - y0) > std::uint32_t(maxSide);
}

CDataPixel* CServiceIcnsJp2::Decode(unsigned char const* data, int length, int maxSide)
{
    Jp2Source source{CByteReader(data, length), 0};
    std::int64_t pixels = 0;
    if (!SizeSegmentFits(source.reader, maxSide, pixels))
        return nullptr;
    Jp2Session session;
    session.codec = opj_create_decompress(OPJ_CODEC_JP2);
    session.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (!session.codec || !session.stream)
        return nullptr;
    session.SetHandlers();
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(session.codec, &parameters))
        return nullptr;
    session.SetThreads(pixels, PixelsPerThread);
    opj_stream_set_read_function(session.stream, ReadSource);
    opj_stream_set_skip_function(session.stream, SkipSource);
    opj_stream_set_seek_function(session.stream, SeekSource);
    opj_stream_set_user_data(session.stream, &source, nullptr);
    opj_stream_set_user_data_length(session.stream, OPJ_UINT64(source.reader.size()));
    // What the library made of the header is checked again before it allocates the samples.
    if (!opj_read_header(session.stream, session.codec, &session.image) || !HeaderFits(*session.image, maxSide))
        return nullptr;
    if (!opj_decode(session.codec, session.stream, session.image))
        return nullptr;
    opj_end_decompress(session.codec, session.stream);
    return ComponentsUsable(*session.image, maxSide) ? ToPixel(*session.image) : nullptr;
}

bool CServiceIcnsJp2::Encode(CDataPixel const& pixel, QByteArray& jp2, bool withAlpha, bool codestream)
{
    if (pixel.width <= 0 || pixel.height <= 0 || !pixel.pixels)
        return false;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 1.0F;
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.numresolution = Resolutions(pixel, parameters.numresolution);

    Jp2Session session;
    session.image = NewImage(pixel, withAlpha ? ComponentCount : OpaqueComponentCount);
    session.codec = opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    session.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    if (!session.image || !session.codec || !session.stream)
        return false;
    session.SetHandlers();
    Jp2Sink sink;
    opj_stream_set_write_function(session.stream, WriteSink);
    opj_stream_set_skip_function(session.stream, SkipSink);
    opj_stream_set_seek_function(session.stream, SeekSink);
    opj_stream_set_user_data(session.stream, &sink, nullptr);
    if (!opj_setup_encoder(session.codec, &parameters, session.image))
        return false;
    session.SetThreads(pixel.count, EncodedPixelsPerThread);
    if (!opj_start_compress(session.codec, session.image, session.stream)
        || !opj_encode(session.codec, session.stream) || !opj_end_compress(session.codec, session.stream))
        return false;
    jp2 = sink.bytes;
    return true;
}
