// The board receive path: frame extractor, answer checks, message splitter and "SendFile" reader.
#include "board_receive_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return boardReceiveFuzzOne(data, size);
}
