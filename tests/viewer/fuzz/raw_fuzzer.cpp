// libFuzzer wrapper of the RAW input entry.
#include "rawfuzzentry.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceRawFuzzLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return runRawFuzzInput(data, size);
}
