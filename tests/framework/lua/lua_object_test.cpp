/*
 * Checks who owns what in LuaObject, on plain objects without the LuaTest fixture: use counts
 * follow the shared pointers, and one fields table reference has one owner.
 */
#include <gtest/gtest.h>

#include "framework/lua/lua_object.h"

namespace {

class Scripted : public LuaObject
{
public:
    void setRef(int32_t ref) { adoptFieldsTableRef(ref); }
};

TEST(LuaObject, UseCountFollowsSharedOwners)
{
    Scripted loose;
    EXPECT_EQ(loose.getUseCount(), 0) << "never shared";

    auto object = std::make_shared<Scripted>();
    EXPECT_EQ(object->getUseCount(), 1);
    auto second = object;
    EXPECT_EQ(object->getUseCount(), 2);
    EXPECT_EQ(object->asLuaObject().get(), object.get());
}

TEST(LuaObject, CopiesShareNeitherTheFieldTableNorTheSelf)
{
    auto object = std::make_shared<Scripted>();
    object->setRef(42);
    Scripted copy(*object);
    EXPECT_EQ(copy.getFieldsTableRef(), -1) << "two owners would release one registry reference twice";
    EXPECT_EQ(copy.getUseCount(), 0);
    // No shared_ptr owns the copy, so it has no shared self to hand out.
    EXPECT_THROW(copy.asLuaObject(), std::bad_weak_ptr);

    // The move takes 42 along and leaves -1 behind.
    Scripted moved(std::move(*object));
    EXPECT_EQ(moved.getFieldsTableRef(), 42);
    EXPECT_EQ(object->getFieldsTableRef(), -1) << "only one object may release the table";
}

} // namespace
