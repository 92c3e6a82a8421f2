#pragma once

// The scripted HTTP and websocket client. Least form: it starts and stops;
// the HTTP work completes it in place.
class Http
{
public:
    void init() { m_running = true; }
    void terminate() { m_running = false; }
    bool isRunning() const { return m_running; }

private:
    bool m_running = false;
};

extern Http g_http;
