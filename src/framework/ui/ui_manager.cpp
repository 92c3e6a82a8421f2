#include "framework/ui/ui_manager.h"

#include "framework/platform/platform_window.h"

UIManager g_ui;

void UIManager::init()
{
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setId("root");
    m_rootWidget->resize(g_window.getSize());
}

void UIManager::terminate() { m_rootWidget.reset(); }

void UIManager::resize(const Size& size)
{
    if (m_rootWidget)
        m_rootWidget->resize(size);
}

void UIManager::inputEvent(const InputEvent&) {}

void UIManager::render(DrawPoolType) {}
