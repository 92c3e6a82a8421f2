/*
 * Runs one client's game connection from the first byte to the close. Packets are read one at a
 * time: the first goes to the login step, which takes the cipher key from it and checks the
 * account, and later ones are dispatched by opcode to walking, turning, talking or logout. Replies
 * go through one send queue, where each message is framed with the wire format in force at that
 * moment. Pending socket and timer handlers hold a shared pointer to the session, so it must be
 * owned by a shared_ptr before it is started. The world is handed a pointer to the session's
 * player, which is withdrawn on logout, on close and on destruction.
 */
#include "demo_server/game_session.h"

#include <algorithm>
#include <chrono>

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "demo_server/demo_protocol.h"
#include "demo_server/rsa_key.h"
#include "fake_game_server/message_bytes.h"

namespace demo {

using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// A client that waits for the challenge says nothing first; one without it
// sends its login at once.
constexpr auto ChallengeDelay = 150ms;
// Four queued steps a second; the first step of a route does not wait for it.
constexpr auto AutoWalkStep = 250ms;
constexpr auto LoginTime = 30s;
// The client calls a connection failing after 5 s without a message.
constexpr auto PingInterval = 2s;
// A client that stops reading is dropped before its backlog grows large.
constexpr size_t MaxBacklog = 1000;
constexpr uint16_t ServerBeat = 50;
constexpr uint8_t WelcomeColor = 210;
constexpr uint8_t SlotBack = 3;
constexpr uint8_t SlotLeftHand = 6;
constexpr uint16_t StoreCoinPackage = 25;

// Least significant byte first: the bytes 01 02 00 00 give 0x0201. The top byte is widened to
// unsigned before its shift, because shifting it as an int could reach the sign bit.
uint32_t readWord(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The protocol's auto-walk step codes, by direction code minus one.
constexpr uint8_t AutoWalkDirections[8] = {1, 4, 0, 7, 3, 6, 2, 5};

} // namespace

// What the login block names, in whichever of the three forms the
// client's features chose: session key and character, or account name
// (or number), character and password.
struct GameSession::Credentials
{
    std::string character;
    // Stays false when a form cannot be read, so an empty result never counts as a login.
    bool valid = false;
};

// The timers take their executor from m_socket, which works because the socket is declared, and so
// constructed, before them. World, key and offer are kept as references and must outlive the
// session.
GameSession::GameSession(tcp::socket socket, int number, DemoWorld& world, const RsaKey& rsa, const LoginOffer& offer, Log log)
    : m_socket(std::move(socket)), m_loginTimer(m_socket.get_executor()), m_walkTimer(m_socket.get_executor()),
      m_pingTimer(m_socket.get_executor()), m_number(number), m_world(world), m_rsa(rsa), m_offer(offer), m_log(std::move(log))
{
    m_format.version = 1098;
    // Until the login shows otherwise: a client of this version checksums.
    m_format.checksum = true;
}

// The world was given the address of m_player, so it has to let go before that memory does.
GameSession::~GameSession() { m_world.removePlayer(&m_player); }

void GameSession::log(const std::string& text) const { m_log("game " + std::to_string(m_number) + ": " + text); }

void GameSession::start()
{
    log("connected");
    auto self = shared_from_this();
    m_loginTimer.expires_after(ChallengeDelay);
    // One timer does two jobs: its first expiry sends the challenge, then it is armed again as the
    // login deadline. The handler also tests m_loginRead, since cancelling a timer cannot call
    // back a handler that is already queued.
    m_loginTimer.async_wait([this, self](const std::error_code& error) {
        if (error || m_loginRead || m_closed)
            return;
        fake::MessageWriter challenge;
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        challenge.u8(server::Challenge).u32(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count())).u8(0x5A);
        send(challenge);
        m_loginTimer.expires_after(LoginTime);
        m_loginTimer.async_wait([this, self](const std::error_code& timeError) {
            if (timeError || m_loginRead)
                return;
            log("no login message in time");
            close();
        });
    });
    // Reading begins alongside the delay, so a login that arrives within the 150 ms is handled and
    // the challenge is never sent.
    readPacket();
}

void GameSession::close()
{
    // Several paths can end here for one connection, such as a failed read after a failed write;
    // the flag lets the first do the work. Set before the cancellations, it also tells the
    // handlers they wake that the close was deliberate.
    if (m_closed)
        return;
    m_closed = true;
    m_inGame = false;
    m_world.removePlayer(&m_player);
    std::error_code ignored;
    m_loginTimer.cancel();
    m_walkTimer.cancel();
    m_pingTimer.cancel();
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    log("closed");
}

void GameSession::readPacket()
{
    auto self = shared_from_this();
    // The two bytes are the length header, low byte first: 10 02 reads as 0x0210, or 528.
    // bodyLength turns that number into a byte count for the current format.
    m_packet.assign(2, 0);
    asio::async_read(m_socket, asio::buffer(m_packet), [this, self](const std::error_code& error, size_t) {
        if (error)
            return closeAfterReadError(error);
        const size_t length = fake::bodyLength(m_format, static_cast<uint16_t>(m_packet[0] | (m_packet[1] << 8)));
        // A packet that announces no body is skipped, and the next header is read.
        if (length == 0)
            return readPacket();
        // Growing the buffer keeps the header in front, because unframePacket is given the whole
        // packet.
        m_packet.resize(2 + length);
        asio::async_read(m_socket, asio::buffer(m_packet.data() + 2, length), [this, self](const std::error_code& bodyError, size_t) {
            if (bodyError)
                return closeAfterReadError(bodyError);
            // The next read starts after the packet has been handled, so m_packet is never
            // overwritten while in use. Handling may have closed the session, in which case no
            // further read is started.
            onPacket();
            if (!m_closed)
                readPacket();
        });
    });
}

void GameSession::closeAfterReadError(const std::error_code& error)
{
    // A read cancelled by our own close also ends with an error, which is not worth a log line.
    if (!m_closed)
        log(error == asio::error::eof ? "the client closed the connection" : "read failed: " + error.message());
    close();
}

void GameSession::onPacket()
{
    if (!m_loginRead) {
        m_loginRead = true;
        m_loginTimer.cancel();
        // The login shows whether the client checksums its packets.
        m_format.checksum = m_packet.size() >= 6 && readWord(m_packet.data() + 2) == fake::adler32(m_packet.data() + 6, m_packet.size() - 6);
    }
    fake::Bytes body;
    try {
        // A packet that fails here ends the connection, whereas a message that fails to parse
        // further down is merely dropped.
        body = fake::unframePacket(m_format, m_packet);
    } catch (const std::exception& e) {
        log(std::string("dropped a packet that does not unframe: ") + e.what());
        return close();
    }
    if (body.empty())
        return;
    const char* name = opcodeName(body[0]);
    log("opcode " + std::to_string(body[0]) + (*name ? std::string(" (") + name + ")" : std::string(" (ignored)")));
    try {
        // The cipher flag doubles as the login state: onLogin sets it once it has the key, and
        // from then on bodies go to onMessage.
        if (!m_format.xtea)
            onLogin(body);
        else
            onMessage(body);
    } catch (const std::exception& e) {
        log(std::string("dropped a malformed message: ") + e.what());
    }
}

void GameSession::onLogin(const fake::Bytes& body)
{
    fake::MessageReader reader(body);
    if (reader.u8() != client::Login) {
        log("the first message is not a login");
        return close();
    }
    reader.u16();
    const uint16_t version = reader.u16();
    const size_t blockSize = m_rsa.size();
    // The RSA block is taken from the end of the body, so whatever lies between the version and
    // the block is passed over. This check keeps the block from reaching back into the fields
    // already read.
    if (body.size() < reader.position() + blockSize) {
        log("the login message is too short for its RSA block");
        return close();
    }
    fake::Bytes block(body.end() - static_cast<std::ptrdiff_t>(blockSize), body.end());
    // A correct decryption leaves a zero in the first byte; anything else points to a block made
    // for another key.
    if (!m_rsa.decrypt(block.data(), block.size()) || block[0] != 0) {
        log("the login block does not decrypt under this start's RSA key");
        return close();
    }
    // Switched on before the version and account checks, so that a refusal is already encrypted
    // with the key the client expects.
    m_format.xtea = true;
    // The four key words fill bytes 1 to 16 of the block: word 0 starts at byte 1, word 3 at byte
    // 13. With the flag byte after them the login fields begin at 18.
    for (int i = 0; i < 4; ++i)
        m_format.key[i] = readWord(block.data() + 1 + 4 * i);
    if (version != m_offer.clientVersion)
        return refuse("This world serves client version " + std::to_string(m_offer.clientVersion) + " only.");

    // After the key and the gamemaster flag.
    const size_t start = 18;
    const auto known = [this](const std::string& name) {
        return std::find(m_offer.characters.begin(), m_offer.characters.end(), name) != m_offer.characters.end();
    };
    // Each form is read from the same start with a reader of its own, so a wrong guess leaves
    // nothing consumed for the next. Running off the end of the block means the form does not fit,
    // not that the login is malformed.
    const auto attempt = [&](const auto& read) {
        try {
            fake::MessageReader fields(block.data() + start, block.size() - start);
            return read(fields);
        } catch (const std::out_of_range&) {
            return Credentials{};
        }
    };
    const Credentials forms[] = {
        attempt([&](fake::MessageReader& r) {
            const std::string key = r.str();
            Credentials c{r.str()};
            c.valid = key == m_offer.sessionKey && known(c.character);
            return c;
        }),
        attempt([&](fake::MessageReader& r) {
            const std::string account = r.str();
            Credentials c{r.str()};
            // The fields come in the order account, character, password, so the character has to
            // be read before this comparison reads the password. When the account differs the
            // password stays unread, which does no harm as the form is invalid anyway.
            c.valid = account == m_offer.account && r.str() == m_offer.password && known(c.character);
            return c;
        }),
        attempt([&](fake::MessageReader& r) {
            r.u32();
            Credentials c{r.str()};
            c.valid = r.str() == m_offer.password && known(c.character);
            return c;
        }),
    };
    // All three forms have been read by now; the first valid one in the listed order wins.
    const auto found = std::find_if(std::begin(forms), std::end(forms), [](const Credentials& c) { return c.valid; });
    if (found == std::end(forms))
        return refuse("Account name, password or character is not correct.");

    // Ids follow from the connection number: number 3 becomes 0x10000003.
    m_player.id = 0x10000000u + static_cast<uint32_t>(m_number);
    m_player.name = found->character;
    m_player.position = m_world.map().playerStart;
    // Someone already stands on the start: the nearest free square.
    for (int radius = 1; !m_world.isFree(m_player.position) && radius < 8; ++radius)
        for (int dx = -radius; dx <= radius; ++dx)
            for (int dy = -radius; dy <= radius; ++dy) {
                const Spot s{static_cast<uint16_t>(m_world.map().playerStart.x + dx), static_cast<uint16_t>(m_world.map().playerStart.y + dy),
                    m_world.map().playerStart.z};
                // The first free square ends the search in effect: once it is taken over, the
                // player's own position is free and the test fails for the remaining squares. The
                // search starts at offset (-1, -1) and reaches 7 squares out; if nothing is free,
                // the player stays on the start.
                if (!m_world.isFree(m_player.position) && m_world.isFree(s))
                    m_player.position = s;
            }
    enterGame();
}

// Sends the reason and lets the queue drain before closing. Setting the flag after send is soon
// enough, because a write's completion handler never runs inside the call that starts it.
void GameSession::refuse(const std::string& text)
{
    log("login refused: " + text);
    fake::MessageWriter out;
    out.u8(server::LoginError).str(text);
    send(out);
    m_closeAfterWrites = true;
}

void GameSession::enterGame()
{
    // Joining comes before the map is written, so the description is made from a world that
    // already holds the player.
    m_world.addPlayer(&m_player);
    m_inGame = true;
    log(m_player.name + " entered the game");
    const Spot& at = m_player.position;

    // Everything up to the chime is gathered in one writer and goes out as a single message, in
    // this order.
    fake::MessageWriter out;
    // The login answer: id, beat, the speed law, no bug reports, two bytes
    // the client skips, the store's address (none) and coin package size.
    out.u8(server::LoginSuccess).u32(m_player.id).u16(ServerBeat);
    out.decimal(SpeedLawA, SpeedLawPrecision).decimal(SpeedLawB, SpeedLawPrecision).decimal(SpeedLawC, SpeedLawPrecision);
    out.u8(0).u8(0).u8(0).str("").u16(StoreCoinPackage);
    out.u8(server::PendingGame);
    out.u8(server::EnterGame);
    writeMapDescription(out, m_world, at);
    // Late afternoon: the torches still glow, and the names over the
    // creatures, which the light dims with the ground, read on the grass.
    out.u8(server::WorldLight).u8(220).u8(215);

    // Health, capacity in hundredths, experience, level, the five
    // experience rates in percent, mana, magic level, soul, stamina,
    // speed, regeneration, training, store boost.
    out.u8(server::PlayerStats).u16(150).u16(150).u32(40000).u32(40000).u64(4200).u16(8).u8(50);
    out.u16(100).u16(0).u16(0).u16(0).u16(100);
    out.u16(35).u16(35).u8(0).u8(0).u8(0).u8(100).u16(2520).u16(m_player.speed).u16(0).u16(0).u16(0).u8(0);
    // Seven skills at level 10 (level, base, percent), then the six
    // special skills (value, base).
    out.u8(server::PlayerSkills);
    for (int skill = 0; skill < 7; ++skill)
        out.u16(10).u16(10).u8(0);
    for (int skill = 0; skill < 6; ++skill)
        out.u16(0).u16(0);
    writeInventoryItem(out, SlotBack, sampleworld::Bag);
    writeInventoryItem(out, SlotLeftHand, sampleworld::Sword);

    // Extended opcodes on, so scripts may send their own.
    out.u8(server::ExtendedOpcode).u8(0).str("");
    out.u8(server::TextMessage).u8(CodeLogin).str("Welcome to " + m_offer.worldName + ", " + m_player.name + ". Walk with the arrow keys; say something and the world answers.");
    out.u8(server::MagicEffect).position(at.x, at.y, at.z).u8(static_cast<uint8_t>(sampleworld::SparkleEffect));
    out.u8(server::AnimatedText).position(at.x, at.y, at.z).u8(WelcomeColor).str("Welcome!");
    out.u8(server::ExtendedOpcode).u8(SoundOpcode).str(ChimeSound);
    send(out);
    pingLater();
}

void GameSession::pingLater()
{
    auto self = shared_from_this();
    m_pingTimer.expires_after(PingInterval);
    // Each ping arms the next one. The chain ends by itself at the first expiry after the player
    // has left the game.
    m_pingTimer.async_wait([this, self](const std::error_code& error) {
        if (error || !m_inGame)
            return;
        fake::MessageWriter out;
        out.u8(server::Ping);
        send(out);
        pingLater();
    });
}

void GameSession::onMessage(const fake::Bytes& body)
{
    fake::MessageReader reader(body);
    const uint8_t opcode = reader.u8();
    // Any other message from the client abandons the route being walked; pings do not, since they
    // arrive without the player doing anything. The walk timer may still fire, but finds the queue
    // empty.
    if (opcode != client::AutoWalk && opcode != client::Ping && opcode != client::PingBack)
        m_autoWalk.clear();
    switch (opcode) {
        case client::Logout:
            log(m_player.name + " logged out");
            m_world.removePlayer(&m_player);
            m_inGame = false;
            m_closeAfterWrites = true;
            // With a write under way, writeNext closes the session once the queue is empty. With
            // none, no completion would come to do it, so it is closed here.
            if (!m_writing)
                close();
            break;
        case client::Ping: {
            fake::MessageWriter out;
            out.u8(server::PingBack);
            send(out);
            break;
        }
        case client::AutoWalk: {
            m_autoWalk.clear();
            const uint8_t count = reader.u8();
            for (int i = 0; i < count; ++i) {
                const uint8_t code = reader.u8();
                // The codes run counterclockwise from east: 1 is direction 1 (east), 2 is 4
                // (northeast), 3 is 0 (north). Codes outside 1 to 8 are skipped and the rest of
                // the route is kept.
                if (code >= 1 && code <= 8)
                    m_autoWalk.push_back(AutoWalkDirections[code - 1]);
            }
            stepAutoWalk();
            break;
        }
        // Directions are numbered 0 to 3 for north, east, south and west, then 4 to 7 for
        // northeast, southeast, southwest and northwest. walk and the step table above rely on
        // this order.
        case client::WalkNorth: walk(0); break;
        case client::WalkEast: walk(1); break;
        case client::WalkSouth: walk(2); break;
        case client::WalkWest: walk(3); break;
        case client::WalkNorthEast: walk(4); break;
        case client::WalkSouthEast: walk(5); break;
        case client::WalkSouthWest: walk(6); break;
        case client::WalkNorthWest: walk(7); break;
        case client::TurnNorth: turn(0); break;
        case client::TurnEast: turn(1); break;
        case client::TurnSouth: turn(2); break;
        case client::TurnWest: turn(3); break;
        case client::Talk: talk(reader); break;
        default: break;
    }
}

void GameSession::stepAutoWalk()
{
    if (m_autoWalk.empty() || !m_inGame)
        return;
    const uint8_t direction = m_autoWalk.front();
    // Removed before walking, because walk empties the queue when the way is blocked and there
    // would be nothing left to pop. The emptied queue then also ends the route, as no timer is
    // armed.
    m_autoWalk.pop_front();
    walk(direction);
    if (m_autoWalk.empty())
        return;
    auto self = shared_from_this();
    // Setting a new expiry cancels a wait still pending from an earlier route.
    m_walkTimer.expires_after(AutoWalkStep);
    m_walkTimer.async_wait([this, self](const std::error_code& error) {
        if (!error)
            stepAutoWalk();
    });
}

void GameSession::walk(uint8_t direction)
{
    if (!m_inGame)
        return;
    const Spot from = m_player.position;
    const Spot to = stepFrom(from, direction);
    fake::MessageWriter out;
    // A blocked step changes nothing in the world. The client is told to cancel it and given the
    // direction the player still faces, and the rest of the route is dropped.
    if (!m_world.isFree(to)) {
        m_autoWalk.clear();
        out.u8(server::WalkCancel).u8(m_player.direction);
        send(out);
        return;
    }
    // A diagonal step faces east or west.
    m_player.direction = direction < 4 ? direction : (to.x > from.x ? 1 : 3);
    m_player.position = to;
    writeCreatureMove(out, m_player, to);
    // The client moves its view one axis at a time: north or south first.
    if (to.y != from.y)
        writeMapStep(out, m_world, {from.x, to.y, from.z}, to.y < from.y ? 0 : 2);
    // A step from (100, 100) to (101, 99) sends the row for (100, 99) going north, then the column
    // for (101, 99) going east. The second uses the final square because the view has already
    // moved north.
    if (to.x != from.x)
        writeMapStep(out, m_world, to, to.x > from.x ? 1 : 3);

    // Some squares lead elsewhere. The player then vanishes from the square just entered and the
    // whole map is sent anew, since single map steps cannot describe the jump. If the far end is
    // occupied, the player stays where the step ended.
    const Spot arrival = m_world.arrival(to);
    if (arrival != to && m_world.isFree(arrival)) {
        log(m_player.name + " changed floor");
        writeCreatureRemove(out, m_player);
        m_player.position = arrival;
        writeMapDescription(out, m_world, arrival);
    }
    send(out);
}

void GameSession::turn(uint8_t direction)
{
    if (!m_inGame)
        return;
    m_player.direction = direction;
    fake::MessageWriter out;
    writeCreatureTurn(out, m_player);
    send(out);
}

void GameSession::talk(fake::MessageReader& reader)
{
    if (!m_inGame)
        return;
    const uint8_t mode = reader.u8();
    // Other modes are turned away before the text is read, so nothing is assumed about the fields
    // that follow them.
    if (mode != ModeSay && mode != ModeWhisper && mode != ModeYell) {
        log("talk in mode " + std::to_string(mode) + " is not echoed");
        return;
    }
    const std::string text = reader.str();
    const Spot& at = m_player.position;
    fake::MessageWriter out;
    // The speech goes back to the speaker's own client alone. The statement number is raised
    // before use, so the first is 1.
    out.u8(server::Talk).u32(++m_statements).str(m_player.name).u16(8).u8(mode).position(at.x, at.y, at.z).str(text);
    out.u8(server::ExtendedOpcode).u8(SoundOpcode).str(ChimeSound);
    send(out);
}

void GameSession::wandererMoved(const Spot& from)
{
    if (!m_inGame)
        return;
    const Walker& wanderer = m_world.wanderer();
    // The wanderer has already moved when this runs, so its old square comes in as the argument.
    // Seen before and after is a move, only after an appearance, only before a removal.
    const bool saw = inView(m_player.position, from);
    const bool sees = inView(m_player.position, wanderer.position);
    fake::MessageWriter out;
    if (saw && sees)
        writeCreatureMove(out, wanderer, wanderer.position);
    else if (sees)
        writeCreatureAppear(out, wanderer);
    else if (saw)
        writeCreatureRemove(out, wanderer);
    // Out of view on both squares nothing was written, and an empty message must not be queued.
    if (out.size() > 0)
        send(out);
}

void GameSession::send(fake::MessageWriter& messages)
{
    if (m_closed)
        return;
    // Counts queued messages, not bytes. The queue grows only while the client is slower to read
    // than the session is to write.
    if (m_outgoing.size() >= MaxBacklog) {
        log("the client does not read what it is sent");
        return close();
    }
    fake::Bytes body = messages.take();
    // The first message of a connection starts with its own size.
    if (!m_sentFirst) {
        m_sentFirst = true;
        // Low byte first: the challenge has 1 + 4 + 1 = 6 bytes and so gets 06 00 in front. If the
        // login came early, the prefix goes on the first reply instead.
        const auto size = static_cast<uint16_t>(body.size());
        body.insert(body.begin(), {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)});
    }
    try {
        // Framing happens on queueing, not on writing, so a later change of m_format leaves
        // messages already waiting as they were.
        m_outgoing.push_back(fake::framePacket(m_format, body));
    } catch (const std::exception& e) {
        log(std::string("cannot frame a message: ") + e.what());
        return;
    }
    writeNext();
}

void GameSession::writeNext()
{
    // One write at a time: overlapping async_write calls on a socket could mix their bytes. A
    // message queued meanwhile is picked up when the current write completes.
    if (m_writing || m_closed)
        return;
    if (m_outgoing.empty()) {
        if (m_closeAfterWrites)
            close();
        return;
    }
    m_writing = true;
    auto self = shared_from_this();
    // The buffer points into the front element, which therefore stays in the queue until the
    // handler runs. Adding to the back of a deque does not move it.
    asio::async_write(m_socket, asio::buffer(m_outgoing.front()), [this, self](const std::error_code& error, size_t) {
        m_writing = false;
        m_outgoing.pop_front();
        if (error) {
            log("write failed: " + error.message());
            return close();
        }
        writeNext();
    });
}

} // namespace demo
