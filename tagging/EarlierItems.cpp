#include "tagging/EarlierItems.h"

#include "tagging/AtomBytes.h"
#include "utils/ByteBuffer.h"

namespace {

struct CRetyped {
    uint32_t earlier;
    uint32_t current;
};

// Only an earlier catalogue wrote the first three; '©ART' changed its meaning.
const CRetyped kRetyped[] = {
    {FourCC('\xA9', 'a', 'u', 't'), FourCC('\xA9', 'A', 'R', 'T')},
    {FourCC('\xA9', 'c', 'o', 'm'), FourCC('\xA9', 'w', 'r', 't')},
    {FourCC('\xA9', 'c', 'p', 'y'), FourCC('c', 'p', 'r', 't')},
    {FourCC('\xA9', 'A', 'R', 'T'), FourCC('a', 'A', 'R', 'T')},
};
constexpr int kEarlierOnly = 3;

}  // namespace

bool CEarlierItems::IsEarlierList(const CMp4ItemList& items)
{
    for (int i = 0; i < items.Count(); ++i)
        for (int k = 0; k < kEarlierOnly; ++k)
            if (items.TypeAt(i) == kRetyped[k].earlier)
                return true;
    return false;
}

uint32_t CEarlierItems::CurrentType(uint32_t type, bool earlierList)
{
    if (!earlierList)
        return type;
    for (const CRetyped& retyped : kRetyped)
        if (retyped.earlier == type)
            return retyped.current;
    return type;
}

bool CEarlierItems::Update(CMp4ItemList& items)
{
    if (!IsEarlierList(items))
        return true;
    CMp4ItemList updated;
    CByteBuffer item;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < items.Count(); ++i) {
            const uint32_t type = items.TypeAt(i);
            const uint32_t current = CurrentType(type, true);
            if ((current != type) != (pass == 1))
                continue;
            item.Clear();
            if (!items.AppendItemTo(i, item))
                return false;
            WriteBig32(item.At(4), current);
            if (!updated.Set(item.Data(), item.Size()))
                return false;
        }
    }
    CByteBuffer all;
    if (!updated.AppendTo(all))
        return false;
    items.Clear();
    return items.AddFrom(all.Data(), all.Size());
}
