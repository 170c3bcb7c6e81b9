/*
 * Writes a macroblock's quantiser change and motion vector difference as bits, the vector's x
 * before its y.
 */
#include "qtml/codecs/h263/MacroblockHeader.h"

#include "qtml/codecs/h263/VlcTables.h"

void WriteDquant(CH263BitWriter& writer, int change)
{
    // The codes of -1, -2, +1 and +2.
    const uint32_t code = change == -1 ? 0 : (change == -2 ? 1 : (change == 1 ? 2 : 3));
    writer.Put(code, 2);
}

void WriteVectorDifference(CH263BitWriter& writer, MotionVector vector, MotionVector predictor)
{
    for (int component = 0; component < 2; ++component) {
        // A difference of 40 wraps to -24, sent as the code for 24 and a sign bit of 1; zero takes
        // no sign bit.
        const int difference = WrapDifference(component == 0 ? vector.x - predictor.x : vector.y - predictor.y);
        const int magnitude = difference < 0 ? -difference : difference;
        writer.Put(kMvd[magnitude].code, kMvd[magnitude].length);
        if (magnitude != 0)
            writer.Put(difference < 0 ? 1 : 0, 1);
    }
}
