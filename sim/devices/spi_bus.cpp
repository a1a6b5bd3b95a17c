// The SPI bus: bytes are exchanged with every selected target (several
// selected targets would fight over MISO; their answers are ANDed, as open
// lines pulled up would read).
#include "sim/devices/spi_bus.h"

#include "sim/devices/gpio_model.h"

bool SpiBus::attach(int cs_pin, std::unique_ptr<SpiTarget> target) {
    std::lock_guard<std::mutex> g(mu_);
    if (cs_pin < 0 || cs_pin >= GpioModel::kPins) return false;
    for (auto &e : targets_)
        if (e.cs_pin == cs_pin) return false;
    targets_.push_back(Entry{cs_pin, std::move(target), false});
    return true;
}

bool SpiBus::detach(int cs_pin) {
    std::lock_guard<std::mutex> g(mu_);
    for (size_t i = 0; i < targets_.size(); ++i)
        if (targets_[i].cs_pin == cs_pin) {
            targets_.erase(targets_.begin() + (long)i);
            return true;
        }
    return false;
}

void SpiBus::transfer(uint32_t frequency, uint16_t operation, const uint8_t *tx, uint8_t *rx, size_t len) {
    std::lock_guard<std::mutex> g(mu_);
    if (frequency == 0) frequency = 100000;
    counters_.transfers++;
    counters_.bytes += len;
    counters_.bus_time_ns += (uint64_t)len * 8 * 1000000000ull / frequency;
    // Chip selects as the pins show them now; a target that was selected
    // before and is not any more has seen the end of its transaction.
    SpiTarget *selected[8];
    int cs_of[8];
    int n_sel = 0;
    for (auto &e : targets_) {
        bool sel = sim_board_gpio().view(e.cs_pin).level == 0;
        if (!sel && e.was_selected) e.target->deselect();
        e.was_selected = sel;
        if (sel && n_sel < 8) {
            cs_of[n_sel] = e.cs_pin;
            selected[n_sel++] = e.target.get();
        }
    }
    std::vector<uint8_t> in(observer_ != nullptr ? len : 0);
    for (size_t i = 0; i < len; ++i) {
        uint8_t out = tx != nullptr ? tx[i] : 0x00;
        uint8_t back = 0xff;
        for (int s = 0; s < n_sel; ++s) back &= selected[s]->exchange(out);
        if (rx != nullptr) rx[i] = back;
        if (observer_ != nullptr) in[i] = back;
    }
    if (observer_ != nullptr) {
        std::vector<uint8_t> out(len, 0);
        if (tx != nullptr) out.assign(tx, tx + len);
        observer_->spi_transfer(frequency, operation, n_sel > 0 ? cs_of[0] : -1, out.data(), in.data(), len);
    }
}

SpiBus::Counters SpiBus::counters() {
    std::lock_guard<std::mutex> g(mu_);
    return counters_;
}

std::string SpiBus::list() {
    std::lock_guard<std::mutex> g(mu_);
    std::string s;
    for (auto &e : targets_) {
        if (!s.empty()) s += ' ';
        s += std::string("cs=") + sim_gpio_pin_name(e.cs_pin) + ":" + e.target->describe();
    }
    return s;
}

void SpiBus::set_observer(SpiObserver *o) {
    std::lock_guard<std::mutex> g(mu_);
    observer_ = o;
}

SpiBus &sim_board_spi() {
    static SpiBus *bus = new SpiBus;
    return *bus;
}
