#pragma once

// The whole widget set.

#include "zentra/widgets/about_widgets.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/canvas.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/code_editor.hpp"
#include "zentra/widgets/command_palette.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/data_views.hpp"
#include "zentra/widgets/file_dialog.hpp"
#include "zentra/widgets/frame.hpp"
#include "zentra/widgets/label.hpp"
#include "zentra/widgets/list.hpp"
#include "zentra/widgets/picker.hpp"
#include "zentra/widgets/progress.hpp"
#include "zentra/widgets/text_input.hpp"
#include "zentra/widgets/title_bar.hpp"
#include "zentra/widgets/toast.hpp"
