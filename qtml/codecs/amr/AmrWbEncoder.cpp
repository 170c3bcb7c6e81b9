#include "qtml/codecs/amr/AmrWbEncoder.h"

#include <vo-amrwbenc/enc_if.h>

void* CAmrWbCodec::Init()
{
    return E_IF_init();
}

void CAmrWbCodec::Exit(void* state)
{
    E_IF_exit(state);
}

int CAmrWbCodec::Encode(void* state, int mode, const int16_t* samples, uint8_t* frame)
{
    return E_IF_encode(state, mode, samples, frame, 0);
}
