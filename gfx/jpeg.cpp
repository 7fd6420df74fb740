/*
 * Decodes a JPEG row by row through libjpeg into a newly allocated buffer, as B, G, R, A or 8-bit
 * grey, and then hands that buffer to the picture. Loading by path only finds the start position
 * and passes the stream on. A library error is logged and then jumps back to the setjmp in the
 * stream loader, which does the clean-up. The picture is changed only once decoding has finished,
 * so a failure leaves its old contents in place.
 */
#include "gfx/jpeg.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include <jpeglib.h>

#include "base/files.h"
#include "base/log.h"
#include "gfx/picture.h"
#include "gfx/tga.h"

// The error manager with the jump target of the loader that is running.
struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to this manager, and
    // jpeg_error_exit casts it to the whole struct to reach the jump target.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

static void jpeg_log_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    log_line("jpeg: %s", text);
}

void jpeg_error_exit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(((JpegError*)cinfo->err)->jump, 1);
}

// The jump back from jpeg_error_exit lands in here: nothing on this path has a destructor, and
// what the error path frees is volatile.
int jpeg_load_stream(FILE* file, Picture* picture) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    uint8_t* volatile row = nullptr;
    uint8_t* volatile pixels = nullptr;
    // jpeg_std_error fills in the full set of handlers, so the two replacements have to come after
    // it.
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_error_exit;
    error.manager.output_message = jpeg_log_message;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        free(row);
        free(pixels);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    // These belong between jpeg_read_header, which sets the defaults, and jpeg_start_decompress,
    // which acts on them.
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.quantize_colors = FALSE;
    int rgb = cinfo.out_color_space == JCS_RGB;
    // CMYK and the rest have no picture kind to go into
    if ((!rgb && cinfo.out_color_space != JCS_GRAYSCALE) ||
        (int64_t)cinfo.image_width * cinfo.image_height > PICTURE_PIXELS_MAX) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_start_decompress(&cinfo);
    size_t width = cinfo.output_width;
    size_t height = cinfo.output_height;
    size_t components = (size_t)cinfo.output_components;
    if (components != (rgb ? 3u : 1u) || !width || !height) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    row = (uint8_t*)malloc(width * components);
    pixels = (uint8_t*)malloc(width * height * (rgb ? 4 : 1));
    if (!row || !pixels) {
        jpeg_destroy_decompress(&cinfo);
        free(row);
        free(pixels);
        return -1;
    }
    while (cinfo.output_scanline < height) {
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            jpeg_destroy_decompress(&cinfo);
            free(row);
            free(pixels);
            return -1;
        }
        // libjpeg has already counted the row just read: after the first call output_scanline is
        // 1, so y is 0.
        size_t y = cinfo.output_scanline - 1;
        const uint8_t* s = row;
        if (rgb) {
            uint8_t* d = pixels + y * width * 4;
            for (size_t x = 0; x < width; x++, s += 3, d += 4) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = 255;
            }
        } else {
            uint8_t* d = pixels + y * width;
            for (size_t x = 0; x < width; x++) d[x] = s[x];
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(row);
    // The old buffers go through free, so they must be null or come from malloc; from here on the
    // picture owns the new pixels.
    free(picture->pixels);
    free(picture->palette_planar);
    free(picture->palette_interleaved);
    picture->palette_planar = nullptr;
    picture->palette_interleaved = nullptr;
    picture->pixels = pixels;
    picture->kind = rgb ? PICTURE_KIND_BGRA32 : PICTURE_KIND_GRAY8;
    picture->width = (int)width;
    picture->height = (int)height;
    return 0;
}

int jpeg_load(const char* path, int offset, Picture* picture) {
    char host[2048];
    file_host_path(path, host, sizeof host);
    FILE* file = fopen(host, "rb");
    if (!file) return -1;
    int result = -1;
    // An offset of 5000 starts 5000 bytes before the end; a negative offset or a failed seek
    // returns -1 without decoding.
    if (offset >= 0 && (offset == 0 || fseek(file, -(long)offset, SEEK_END) == 0))
        result = jpeg_load_stream(file, picture);
    fclose(file);
    return result;
}
