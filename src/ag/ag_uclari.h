#pragma once
// What the network's HTTP handlers work on: this machine's screen registry,
// its approval table and the router. Handlers take it as their first
// argument; the route table binds it.
namespace morvanta {
class Ag;
class Istekler;
class Kayit;
namespace web { class Istek; }

struct AgUclari {
    Kayit& kayit;
    Istekler& istekler;
    Ag& ag;
};

}  // namespace morvanta
