#pragma once
// What the network's HTTP handlers work on: this machine's screen registry,
// its approval table, the router and discovery. Handlers take it as their first
// argument; the route table binds it.
namespace morvanta {
class Ag;
class Istekler;
class Kesif;
class Kayit;
namespace web { class Istek; }

struct AgUclari {
    Kayit& kayit;
    Istekler& istekler;
    Ag& ag;
    Kesif* kesif = nullptr;  // none when the program runs without discovery
};

}  // namespace morvanta
