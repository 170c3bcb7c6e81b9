#include "qtml/codecs/amr/AmrNbEncoder.h"

#include <opencore-amrnb/interf_enc.h>

void* CAmrNbCodec::Init()
{
    return Encoder_Interface_init(0);
}

void CAmrNbCodec::Exit(void* state)
{
    Encoder_Interface_exit(state);
}

int CAmrNbCodec::Encode(void* state, int mode, const int16_t* samples, uint8_t* frame)
{
    return Encoder_Interface_Encode(state, static_cast<enum ::Mode>(mode), samples, frame, 0);
}
