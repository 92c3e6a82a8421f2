#pragma once

#include <lzma.h>

// The filters of one .xz block header, whose options liblzma allocates when
// it decodes the header; they are freed with the list.
struct XzBlockFilters
{
    lzma_filter list[LZMA_FILTERS_MAX + 1];
    XzBlockFilters()
    {
        for (lzma_filter& filter : list)
            filter = {LZMA_VLI_UNKNOWN, nullptr};
    }
    ~XzBlockFilters() { lzma_filters_free(list, nullptr); }
    XzBlockFilters(const XzBlockFilters&) = delete;
    XzBlockFilters& operator=(const XzBlockFilters&) = delete;
};
