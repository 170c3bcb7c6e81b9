#include "tagging/EarlierItems.h"

#include "tagging/AtomBytes.h"
#include "tagging/FreeformItem.h"
#include "utils/ByteBuffer.h"

namespace {

struct CRetyped {
    uint32_t earlier;
    uint32_t current;
    const char* freeformTag;  // the tag whose freeform item it becomes, or null
};

// Only an earlier catalogue wrote the first three; '©ART' and '©wrt' changed their
// meaning.
const CRetyped kRetyped[] = {
    {FourCC('\xA9', 'a', 'u', 't'), FourCC('\xA9', 'A', 'R', 'T'), nullptr},
    {FourCC('\xA9', 'c', 'o', 'm'), FourCC('\xA9', 'w', 'r', 't'), nullptr},
    {FourCC('\xA9', 'c', 'p', 'y'), FourCC('c', 'p', 'r', 't'), nullptr},
    {FourCC('\xA9', 'A', 'R', 'T'), FourCC('a', 'A', 'R', 'T'), nullptr},
    {FourCC('\xA9', 'w', 'r', 't'), CFreeformItem::kType, "TXT"},
};

const CRetyped* RetypedOf(uint32_t type)
{
    for (const CRetyped& retyped : kRetyped)
        if (retyped.earlier == type)
            return &retyped;
    return nullptr;
}

// The item under its current type: the header retyped, or for a freeform item the names
// put before its children.
bool AppendRetyped(const CMp4ItemList& items, int index, const CRetyped& retyped, CByteBuffer& out)
{
    CByteBuffer item;
    if (!items.AppendItemTo(index, item))
        return false;
    WriteBig32(item.At(4), retyped.current);
    if (retyped.freeformTag == nullptr)
        return out.Append(item.Data(), item.Size()) == item.Size();
    const uint32_t start = out.Size();
    const char* name = CFreeformItem::NameOf(retyped.freeformTag);
    if (out.Append(item.Data(), 8) != 8 || !CFreeformItem::AppendNames(name, out) ||
        out.Append(item.At(8), item.Size() - 8) != item.Size() - 8)
        return false;
    WriteBig32(out.At(start), out.Size() - start);
    return true;
}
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
    const CRetyped* retyped = earlierList ? RetypedOf(type) : nullptr;
    return retyped != nullptr ? retyped->current : type;
}

bool CEarlierItems::Update(CMp4ItemList& items)
{
    if (!IsEarlierList(items))
        return true;
    CMp4ItemList updated;
    CByteBuffer item;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < items.Count(); ++i) {
            const CRetyped* retyped = RetypedOf(items.TypeAt(i));
            if ((retyped != nullptr) != (pass == 1))
                continue;
            item.Clear();
            if (retyped != nullptr ? !AppendRetyped(items, i, *retyped, item) : !items.AppendItemTo(i, item))
                return false;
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
