#pragma once

// The second half of the UIWidget members, registered right after the first.
void registerUIWidgetAppearanceMembers();
