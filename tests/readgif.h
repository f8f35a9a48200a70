// SPDX-License-Identifier: MIT
// An animated GIF as giflib's decoder reads it: each frame drawn over the
// screen the ones before left, as palette indices, with its delay.
#pragma once

#include <gif_lib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Decodes GIF bytes into plain vectors that tests can compare, going through a temporary file that
// giflib opens by name. The per-frame vectors are filled together, so one index picks the same
// frame in each. A failure to create, open or decode the file returns early with read false and
// the other fields at their defaults.
struct decoded_gif {
    bool read = false;  // giflib took the whole file
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // width * height indices each, as shown
    std::vector<int> delays;                   // in hundredths of a second
    std::vector<int> disposals;
    int loops = -1;                                 // the loop extension's count (0: for ever); -1: none
    std::vector<uint32_t> colours;                  // the global table, 0xRRGGBB
    std::vector<int> lefts, tops, widths, heights;  // each frame's rectangle
};

inline decoded_gif decode_gif(const std::string& bytes) {
    decoded_gif result;
    // A writable array, because mkstemp replaces the X's in place.
    char name[] = "/tmp/cutcube-gif-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return result;
    close(fd);
    // The temporary stream is destroyed at the end of this statement, which flushes the bytes
    // before giflib opens the file.
    std::ofstream(name, std::ios::binary) << bytes;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(name, &error);
    // Removed before the result is checked, so no path leaves it behind; giflib goes on reading
    // through its open descriptor.
    unlink(name);
    if (!gif) return result;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return result;
    }
    result.read = true;
    result.width = gif->SWidth;
    result.height = gif->SHeight;
    if (gif->SColorMap)
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            result.colours.push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
        }
    std::vector<uint8_t> canvas(size_t(result.width) * size_t(result.height), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& at = image.ImageDesc;
        for (int k = 0; k < image.ExtensionBlockCount; ++k) {
            const ExtensionBlock& block = image.ExtensionBlocks[k];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<char*>(block.Bytes), 11) == "NETSCAPE2.0" &&
                k + 1 < image.ExtensionBlockCount) {
                // The loop count is in the sub-block after the name, low byte first: 1, 0x2C, 0x01
                // gives 300.
                const ExtensionBlock& data = image.ExtensionBlocks[k + 1];
                if (data.ByteCount == 3 && data.Bytes[0] == 1) result.loops = data.Bytes[1] | data.Bytes[2] << 8;
            }
        }
        // A frame without a graphics control block still gets entries, with delay 0 and disposal
        // 0.
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        result.delays.push_back(control.DelayTime);
        result.disposals.push_back(control.DisposalMode);
        result.lefts.push_back(at.Left);
        result.tops.push_back(at.Top);
        result.widths.push_back(at.Width);
        result.heights.push_back(at.Height);
        // Pixels past the screen are skipped, but the source index keeps the frame's full width,
        // so later rows stay aligned.
        for (int y = 0; y < at.Height; ++y)
            for (int x = 0; x < at.Width; ++x)
                if (at.Left + x < result.width && at.Top + y < result.height)
                    canvas[size_t(at.Top + y) * size_t(result.width) + size_t(at.Left + x)] =
                        image.RasterBits[size_t(y) * size_t(at.Width) + size_t(x)];
        result.frames.push_back(canvas);
    }
    // This frees the images and colour table, so everything needed has been copied by now.
    DGifCloseFile(gif, &error);
    return result;
}
