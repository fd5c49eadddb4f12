// The call panel: pages drawn from the JSON API, the lines kept live by /api/events.
// Caller and user text only ever goes into the page as text (textContent), never as markup.
'use strict';

const estado = {
  sessao: null,        // /api/session: user, role, csrf, screen_pop_url, ports
  ultimoEvento: 0,     // the last event id shown; the stream never shows one twice
  portas: new Map(),   // port -> {state, call}
  offset: 0,
  limite: 50,
  total: 0,
  graficos: {},
};

const palavrasEstado = { idle: 'livre', ringing: 'tocando', answered: 'atendida' };
// The kinds worth saying (ordinary fixed and mobile lines, and unknown ones, are not).
const palavrasTipo = {
  gratuito: 'Gratuito (0800)', telemarketing: 'Telemarketing (0303)', cobranca: 'Cobrança (0304)',
  tarifa_compartilhada: 'Tarifa compartilhada', servico: 'Serviço', internacional: 'Internacional',
};

// --- Small helpers ---------------------------------------------------------------------------

function el(tag, atributos, ...filhos) {
  const e = document.createElement(tag);
  for (const [nome, valor] of Object.entries(atributos || {})) {
    if (valor === undefined || valor === null || valor === false) continue;
    if (nome === 'class') e.className = valor;
    else if (nome.startsWith('on')) e.addEventListener(nome.slice(2), valor);
    else e.setAttribute(nome, valor === true ? '' : String(valor));
  }
  for (const filho of filhos) {
    if (filho === undefined || filho === null) continue;
    e.append(filho instanceof Node ? filho : document.createTextNode(String(filho)));
  }
  return e;
}

function celula(rotulo, ...conteudo) {
  return el('td', { 'data-rotulo': rotulo }, ...conteudo);
}

function avisar(texto) {
  const aviso = document.getElementById('aviso');
  aviso.textContent = texto || '';
  aviso.hidden = !texto;
  if (texto) setTimeout(() => { if (aviso.textContent === texto) aviso.hidden = true; }, 8000);
}

async function api(metodo, caminho, corpo, cabecalhos) {
  const opcoes = { method: metodo, headers: Object.assign({}, cabecalhos), credentials: 'same-origin' };
  if (metodo !== 'GET') opcoes.headers['X-CSRF-Token'] = estado.sessao ? estado.sessao.csrf : '';
  if (corpo !== undefined) {
    if (corpo instanceof Blob) {
      opcoes.body = corpo;
    } else {
      opcoes.headers['Content-Type'] = 'application/json';
      opcoes.body = JSON.stringify(corpo);
    }
  }
  const resposta = await fetch(caminho, opcoes);
  if (resposta.status === 401) {
    location.href = '/login';
    throw new Error('sem sessão');
  }
  const dados = await resposta.json().catch(() => ({}));
  if (!resposta.ok) throw new Error(dados.erro || ('erro ' + resposta.status));
  return dados;
}

const formatoHora = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'medium' });
function quando(iso) {
  return iso ? formatoHora.format(new Date(iso)) : '';
}

// The number as people read it when the record has that form; the line's digits otherwise.
function numeroDe(c) {
  if (c.national) return c.national;
  if (c.number) return c.number;
  if (c.reason === 'private') return 'Privado';
  if (c.reason === 'unavailable') return 'Indisponível';
  return 'sem número';
}

function nomeDe(c) {
  return c.contact_name || c.contact || c.line_name || c.name || '';
}

// A panel on the central database has no ports of its own: every board's, while they have a call.
function central() {
  return estado.sessao && estado.sessao.ports.length === 0;
}

// Where a call or event is: its port's number, or 'linha:<label>' for another NCID gateway's line;
// on the central database after its board's id and a slash ('loja1/2').
function chaveDe(x) {
  const onde = x.line ? 'linha:' + x.line : x.port;
  return central() ? (x.board || x.board_id) + '/' + onde : onde;
}

function rotuloPorta(porta) {
  if (typeof porta === 'string' && porta.includes('/')) {
    const barra = porta.indexOf('/');
    const resto = porta.slice(barra + 1);
    return porta.slice(0, barra) + ' · ' + rotuloPorta(resto.startsWith('linha:') ? resto : Number(resto));
  }
  if (typeof porta === 'string') return 'Linha ' + porta.slice('linha:'.length);
  const rotulos = estado.sessao ? estado.sessao.ports : [];
  return rotulos[porta - 1] || ('Porta ' + porta);
}

function situacaoDe(c) {
  if (c.blocked_utc) return 'bloqueada' + (c.block_rule ? ' (regra ' + c.block_rule + ')' : '');
  if (!c.end_utc) return 'em andamento';
  if (c.answered) return 'atendida';
  return c.returned_utc ? 'perdida, retornada por ' + c.returned_by + ' em ' + quando(c.returned_utc) : 'perdida';
}

// [web] screen_pop_url with the call's fields put in, each URL-encoded.
function enderecoFicha(c, porta) {
  const modelo = estado.sessao && estado.sessao.screen_pop_url;
  if (!modelo) return null;
  const valores = {
    e164: c.e164 || c.number || '',
    numero: c.number || '',
    nome: nomeDe(c),
    porta: String(porta || c.port || ''),
  };
  return modelo.replace(/\{(e164|numero|nome|porta)\}/g, (_, chave) => encodeURIComponent(valores[chave]));
}

function admin() {
  return estado.sessao && estado.sessao.role === 'admin';
}

async function bloquear(numero) {
  if (!confirm('Bloquear ' + numero + '? As próximas chamadas dele serão desligadas.')) return;
  try {
    const r = await api('POST', '/api/rules', { list: 'block', value: numero });
    avisar('Bloqueado: ' + r.text);
    if (paginaAtual() === 'bloqueios') carregarRegras();
  } catch (erro) {
    avisar(erro.message);
  }
}

function botaoBloquear(c) {
  if (!admin() || !c.number) return null;
  return el('button', { type: 'button', class: 'perigo', onclick: () => bloquear(c.number) }, 'Bloquear');
}

function botaoContato(c) {
  if (!c.number) return null;
  return el('button', { type: 'button', class: 'discreto', onclick: () => abrirContato(c.number, nomeDe(c)) },
    'Adicionar aos contatos');
}

// --- Contact dialog (from any call, and for editing) -----------------------------------------

let contatoEmEdicao = null;
function abrirContato(numero, nome, id) {
  const dialogo = document.getElementById('dialogo-contato');
  const form = document.getElementById('form-contato');
  contatoEmEdicao = id || null;
  document.getElementById('titulo-contato').textContent = id ? 'Editar contato' : 'Adicionar aos contatos';
  form.elements.number.value = numero || '';
  form.elements.name.value = nome || '';
  dialogo.showModal();
  form.elements.name.focus();
}

async function gravarContato(evento) {
  evento.preventDefault();
  const form = evento.target;
  const corpo = { number: form.elements.number.value, name: form.elements.name.value };
  try {
    if (contatoEmEdicao) await api('PUT', '/api/contacts/' + encodeURIComponent(contatoEmEdicao), corpo);
    else await api('POST', '/api/contacts', corpo);
    document.getElementById('dialogo-contato').close();
    avisar('Contato gravado: ' + corpo.name);
    if (paginaAtual() === 'contatos') carregarContatos();
  } catch (erro) {
    avisar(erro.message);
  }
}

// --- Agora: each line live --------------------------------------------------------------------

function desenharPorta(porta) {
  const info = estado.portas.get(porta) || { state: 'idle', call: null };
  const c = info.call;
  const ocupada = info.state !== 'idle' && c;
  const ficha = ocupada && c.number ? enderecoFicha(c, porta) : null;
  const cartao = el('article', { class: 'porta ' + info.state, 'data-porta': porta },
    el('header', {},
      el('span', { class: 'nome-porta' }, rotuloPorta(porta)),
      el('span', { class: 'estado' }, palavrasEstado[info.state] || info.state)),
    ocupada ? el('div', { class: 'chamador' },
      el('div', { class: 'numero' }, numeroDe(c)),
      el('div', { class: 'nome' }, nomeDe(c)),
      el('div', { class: 'detalhe' },
        [palavrasTipo[c.kind] || null, c.place || null,
         (c.rings || 0) + ((c.rings === 1) ? ' toque' : ' toques')].filter(Boolean).join(' · ')),
      el('div', { class: 'botoes' },
        botaoContato(c),
        botaoBloquear(c),
        ficha ? el('a', { class: 'botao', href: ficha, target: '_blank', rel: 'noopener noreferrer' }, 'Abrir ficha') : null))
      : el('div', { class: 'chamador vazio' }, 'Sem chamada'));
  const antigo = document.querySelector('#portas [data-porta="' + CSS.escape(String(porta)) + '"]');
  if (antigo) antigo.replaceWith(cartao);
  else document.getElementById('portas').append(cartao);
}

async function carregarPortas() {
  const dados = await api('GET', '/api/ports');
  estado.portas.clear();
  document.getElementById('portas').replaceChildren();
  for (const p of dados.ports) {
    estado.portas.set(chaveDe(p), { state: p.state, call: p.call });
    desenharPorta(chaveDe(p));
  }
  return dados.last_event_id;
}

// The line's state after an event, as the board's MQTT state topic has it.
function estadoApos(antes, tipo) {
  if (tipo === 'ring' || tipo === 'callerid') return antes === 'answered' ? 'answered' : 'ringing';
  if (tipo === 'answer') return 'answered';
  if (tipo === 'hangup' || tipo === 'end' || tipo === 'blocked' || tipo === 'missed') return 'idle';
  return antes;  // a kind of event this page does not know yet
}

function aplicarEvento(ev) {
  if (ev.id <= estado.ultimoEvento) return;  // already shown (a stream filled from the record)
  estado.ultimoEvento = ev.id;
  const chave = chaveDe(ev);
  const antes = estado.portas.get(chave) || { state: 'idle', call: null };
  const state = estadoApos(antes.state, ev.type);
  const call = Object.assign({}, antes.call && antes.call.id === ev.call ? antes.call : {}, {
    id: ev.call, board_id: ev.board, port: ev.port, line: ev.line, number: ev.number, reason: ev.reason, line_name: ev.name,
    contact_name: ev.contact, rings: ev.rings, answered: ev.answered,
    e164: ev.e164, national: ev.national, kind: ev.kind, place: ev.place,
  });
  if (central() && state === 'idle') {
    // Many boards' lines: a card only while its line has a call.
    estado.portas.delete(chave);
    const cartao = document.querySelector('#portas [data-porta="' + CSS.escape(chave) + '"]');
    if (cartao) cartao.remove();
  } else {
    estado.portas.set(chave, { state, call: state === 'idle' ? null : call });
    desenharPorta(chave);
  }
  if (ev.type === 'callerid') notificar(call, chave);
  if (ev.type === 'end' || ev.type === 'missed') {
    contarPerdidas();
    if (paginaAtual() === 'perdidas') carregarPerdidas();
    if (paginaAtual() === 'chamadas') carregarChamadas();
  }
}

let fonte = null;
function ouvirEventos(aPartirDe) {
  estado.ultimoEvento = aPartirDe;
  if (fonte) fonte.close();
  // On a reconnect the browser sends Last-Event-ID and the server fills the gap from the record.
  fonte = new EventSource('/api/events?after=' + encodeURIComponent(aPartirDe));
  const luz = document.getElementById('ao-vivo');
  fonte.onopen = () => { luz.className = 'ao-vivo ligado'; luz.title = 'Ao vivo'; };
  fonte.onerror = () => { luz.className = 'ao-vivo desligado'; luz.title = 'Reconectando…'; };
  fonte.onmessage = (m) => {
    try { aplicarEvento(JSON.parse(m.data)); } catch (e) { /* a line we do not know */ }
  };
}

function notificar(c, porta) {
  if (!('Notification' in window) || Notification.permission !== 'granted') return;
  const corpo = [numeroDe(c), nomeDe(c)].filter(Boolean).join(' — ');
  const n = new Notification('Chamada na ' + rotuloPorta(porta), { body: corpo, tag: 'bina-porta-' + porta });
  n.onclick = () => { window.focus(); location.hash = '#agora'; n.close(); };
}

// The button asks once; what the browser then allows, or why it cannot, is said under it.
function prepararNotificacoes() {
  const botao = document.getElementById('notificar');
  const dica = document.getElementById('dica-avisos');
  const dizer = (texto) => { dica.textContent = texto; dica.hidden = false; };
  const recusados = () => dizer('Os avisos de chamadas estão bloqueados neste navegador: '
    + 'permita as notificações deste endereço nas configurações do site para recebê-los.');
  if (!('Notification' in window)) return;
  if (!window.isSecureContext) {
    dizer('Este navegador só avisa de chamadas com o painel em HTTPS ([web] cert_file=) '
      + 'ou aberto no próprio computador da placa (127.0.0.1).');
    return;
  }
  if (Notification.permission === 'denied') recusados();
  if (Notification.permission !== 'default') return;
  botao.hidden = false;
  botao.onclick = async () => {
    const resposta = await Notification.requestPermission();
    botao.hidden = resposta !== 'default';
    if (resposta === 'granted') avisar('Avisos de chamadas ligados neste navegador.');
    if (resposta === 'denied') recusados();
  };
}

// --- Chamadas ----------------------------------------------------------------------------------

function filtrosChamadas() {
  const form = document.getElementById('filtros');
  const p = new URLSearchParams();
  for (const nome of ['since', 'until', 'board', 'port', 'number', 'outcome']) {
    const valor = form.elements[nome].value.trim();
    if (valor) p.set(nome, valor);
  }
  return p;
}

function linhaChamada(c) {
  return el('tr', { 'data-chamada': c.id },
    celula('Data e hora', quando(c.start_utc)),
    celula('Porta', rotuloPorta(chaveDe(c))),
    celula('Número', numeroDe(c)),
    celula('Nome', nomeDe(c)),
    celula('Toques', c.rings),
    celula('Situação', situacaoDe(c)),
    celula('', el('div', { class: 'botoes' }, botaoContato(c), botaoBloquear(c))));
}

async function carregarChamadas() {
  const p = filtrosChamadas();
  document.getElementById('exportar').href = '/api/calls?' + p.toString() + (p.toString() ? '&' : '') + 'format=csv';
  p.set('limit', estado.limite);
  p.set('offset', estado.offset);
  try {
    const dados = await api('GET', '/api/calls?' + p.toString());
    estado.total = dados.total;
    document.getElementById('lista-chamadas').replaceChildren(...dados.calls.map(linhaChamada));
    const paginas = Math.max(1, Math.ceil(dados.total / estado.limite));
    const atual = Math.floor(estado.offset / estado.limite) + 1;
    document.getElementById('pagina-chamadas').textContent =
      'Página ' + atual + ' de ' + paginas + ' (' + dados.total + (dados.total === 1 ? ' chamada)' : ' chamadas)');
    document.getElementById('anteriores').disabled = estado.offset === 0;
    document.getElementById('proximas').disabled = estado.offset + estado.limite >= dados.total;
  } catch (erro) {
    avisar(erro.message);
  }
}

// --- Perdidas ----------------------------------------------------------------------------------

async function retornei(c, linha) {
  try {
    await api('POST', '/api/calls/' + c.id + '/returned');
    linha.remove();
    contarPerdidas();
    document.getElementById('sem-perdidas').hidden = document.getElementById('lista-perdidas').children.length > 0;
  } catch (erro) {
    avisar(erro.message);
  }
}

function linhaPerdida(c) {
  const linha = el('tr', { 'data-chamada': c.id });
  linha.append(
    celula('Data e hora', quando(c.start_utc)),
    celula('Porta', rotuloPorta(chaveDe(c))),
    celula('Número', c.number ? el('a', { href: 'tel:' + (c.e164 || c.number) }, numeroDe(c)) : numeroDe(c)),
    celula('Nome', nomeDe(c)),
    celula('Toques', c.rings),
    celula('', el('div', { class: 'botoes' },
      el('button', { type: 'button', class: 'retornei', onclick: () => retornei(c, linha) }, 'Retornei'),
      botaoContato(c), botaoBloquear(c))));
  return linha;
}

async function carregarPerdidas() {
  try {
    const dados = await api('GET', '/api/calls?outcome=missed&not_returned=1&limit=500');
    document.getElementById('lista-perdidas').replaceChildren(...dados.calls.map(linhaPerdida));
    document.getElementById('sem-perdidas').hidden = dados.calls.length > 0;
    mostrarContador(dados.total);
  } catch (erro) {
    avisar(erro.message);
  }
}

function mostrarContador(n) {
  const contador = document.getElementById('n-perdidas');
  contador.textContent = String(n);
  contador.hidden = n === 0;
}

async function contarPerdidas() {
  try {
    const dados = await api('GET', '/api/calls?outcome=missed&not_returned=1&limit=1');
    mostrarContador(dados.total);
  } catch (erro) { /* shown by the next page load */ }
}

// --- Contatos ----------------------------------------------------------------------------------

async function carregarContatos() {
  try {
    const dados = await api('GET', '/api/contacts');
    document.getElementById('lista-contatos').replaceChildren(...dados.contacts.map((k) => el('tr', {},
      celula('Nome', k.name),
      celula('Número', k.national || k.number),
      celula('', el('div', { class: 'botoes' },
        el('button', { type: 'button', class: 'discreto', onclick: () => abrirContato(k.number, k.name, k.id) }, 'Editar'),
        el('button', { type: 'button', class: 'perigo', onclick: () => removerContato(k) }, 'Remover'))))));
  } catch (erro) {
    avisar(erro.message);
  }
}

async function removerContato(k) {
  if (!confirm('Remover o contato ' + k.name + '?')) return;
  try {
    await api('DELETE', '/api/contacts/' + encodeURIComponent(k.id));
    carregarContatos();
  } catch (erro) {
    avisar(erro.message);
  }
}

async function importarContatos(evento) {
  evento.preventDefault();
  const arquivo = evento.target.elements.arquivo.files[0];
  if (!arquivo) return;
  try {
    const r = await api('POST', '/api/contacts/import', arquivo, { 'X-File-Name': encodeURIComponent(arquivo.name) });
    avisar(r.imported + ' contato(s) importado(s)' + (r.problems.length ? ', ' + r.problems.length + ' linha(s) pulada(s): ' + r.problems.slice(0, 3).join('; ') : ''));
    evento.target.reset();
    carregarContatos();
  } catch (erro) {
    avisar(erro.message);
  }
}

// --- Bloqueios ----------------------------------------------------------------------------------

async function carregarRegras() {
  try {
    const dados = await api('GET', '/api/rules');
    document.getElementById('lista-regras').replaceChildren(...dados.rules.map((r) => el('tr', { 'data-regra': r.id },
      celula('Lista', r.list === 'allow' ? 'permitir' : 'bloquear'),
      celula('Regra', r.value),
      celula('Motivo', r.reason),
      celula('Horário', r.hours || 'o dia todo'),
      celula('Dias', r.days || 'todos'),
      celula('', admin() ? el('button', { type: 'button', class: 'perigo', onclick: async () => {
        try { await api('DELETE', '/api/rules/' + r.id); carregarRegras(); } catch (e) { avisar(e.message); }
      } }, 'Remover') : null))));
    document.getElementById('sem-regras').hidden = dados.rules.length > 0;
  } catch (erro) {
    avisar(erro.message);
  }
}

async function gravarRegra(evento) {
  evento.preventDefault();
  const f = evento.target.elements;
  try {
    await api('POST', '/api/rules', { list: f.list.value, value: f.value.value, reason: f.reason.value,
      hours: f.hours.value, days: f.days.value });
    evento.target.reset();
    carregarRegras();
  } catch (erro) {
    avisar(erro.message);
  }
}

// --- Relatórios --------------------------------------------------------------------------------

function grafico(id, tipo, rotulos, valores) {
  if (!window.Chart) return;
  if (estado.graficos[id]) estado.graficos[id].destroy();
  estado.graficos[id] = new window.Chart(document.getElementById(id), {
    type: tipo,
    data: { labels: rotulos, datasets: [{ label: 'Chamadas', data: valores, backgroundColor: '#1f5fa8', borderColor: '#1f5fa8' }] },
    options: { animation: false, responsive: true, maintainAspectRatio: false, plugins: { legend: { display: false } },
      scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });
}

function porcento(taxa) {
  return (taxa * 100).toLocaleString('pt-BR', { maximumFractionDigits: 1 }) + '%';
}

async function carregarRelatorios() {
  const form = document.getElementById('periodo');
  const p = new URLSearchParams();
  for (const nome of ['since', 'until', 'board']) if (form.elements[nome].value) p.set(nome, form.elements[nome].value);
  try {
    const r = await api('GET', '/api/reports?' + p.toString());
    const cartao = (titulo, valor) => el('div', { class: 'cartao' }, el('div', { class: 'valor' }, valor), el('div', {}, titulo));
    document.getElementById('resumo').replaceChildren(
      cartao('chamadas', r.total), cartao('atendidas', r.answered), cartao('perdidas', r.missed),
      cartao('taxa de perdidas', porcento(r.missed_rate)));
    const horas = Array.from({ length: 24 }, (_, h) => h);
    const porHora = new Map(r.per_hour.map((x) => [x.hour, x.calls]));
    grafico('g-hora', 'bar', horas.map((h) => h + 'h'), horas.map((h) => porHora.get(h) || 0));
    grafico('g-dia', 'bar', r.per_day.map((x) => new Date(x.day + 'T12:00').toLocaleDateString('pt-BR')), r.per_day.map((x) => x.calls));
    // The board's ports, then other gateways' lines.
    const lugares = r.per_port.map((x) => Object.assign({ rotulo: rotuloPorta(x.port) }, x))
      .concat((r.per_line || []).map((x) => Object.assign({ rotulo: rotuloPorta('linha:' + x.line) }, x)));
    grafico('g-porta', 'bar', lugares.map((x) => x.rotulo), lugares.map((x) => x.calls));
    document.getElementById('lista-top').replaceChildren(...r.top_callers.map((x) => el('tr', {},
      celula('Número', x.national || x.number), celula('Nome', x.name), celula('Chamadas', x.calls))));
    document.getElementById('lista-placas').replaceChildren(...r.per_board.map((x) => el('tr', {},
      celula('Placa', x.board), celula('Chamadas', x.calls))));
    document.getElementById('lista-portas').replaceChildren(...lugares.map((x) => el('tr', {},
      celula('Porta', x.rotulo), celula('Chamadas', x.calls), celula('Atendidas', x.answered),
      celula('Perdidas', x.missed), celula('Taxa de perdidas', porcento(x.missed_rate)))));
  } catch (erro) {
    avisar(erro.message);
  }
}

// --- Usuários (admin) --------------------------------------------------------------------------

async function carregarUsuarios() {
  try {
    const dados = await api('GET', '/api/users');
    document.getElementById('lista-usuarios').replaceChildren(...dados.users.map((u) => el('tr', {},
      celula('Nome', u.name),
      celula('Papel', u.role === 'admin' ? 'Administrador' : 'Recepção'),
      celula('', u.name === estado.sessao.user ? null : el('button', { type: 'button', class: 'perigo', onclick: async () => {
        if (!confirm('Apagar o usuário ' + u.name + '?')) return;
        try { await api('DELETE', '/api/users/' + encodeURIComponent(u.name)); carregarUsuarios(); } catch (e) { avisar(e.message); }
      } }, 'Apagar')))));
  } catch (erro) {
    avisar(erro.message);
  }
}

async function gravarUsuario(evento) {
  evento.preventDefault();
  const f = evento.target.elements;
  try {
    await api('POST', '/api/users', { name: f.name.value, role: f.role.value, password: f.password.value });
    evento.target.reset();
    carregarUsuarios();
  } catch (erro) {
    avisar(erro.message);
  }
}

// --- Pages and start -------------------------------------------------------------------------

const carregar = {
  agora: () => {}, chamadas: carregarChamadas, perdidas: carregarPerdidas,
  contatos: carregarContatos, bloqueios: carregarRegras, relatorios: carregarRelatorios, usuarios: carregarUsuarios,
};

function paginaAtual() {
  const nome = location.hash.slice(1);
  return carregar[nome] ? nome : 'agora';
}

function mostrarPagina() {
  const nome = paginaAtual();
  for (const secao of document.querySelectorAll('.pagina')) secao.hidden = secao.id !== nome;
  for (const link of document.querySelectorAll('#menu a')) link.classList.toggle('atual', link.dataset.pagina === nome);
  carregar[nome]();
}

async function iniciar() {
  estado.sessao = await api('GET', '/api/session');
  document.getElementById('usuario').textContent = estado.sessao.user;
  document.getElementById('menu-usuarios').hidden = !admin();
  for (const e of document.querySelectorAll('.so-admin')) e.hidden = !admin();
  document.getElementById('nova-regra').onsubmit = gravarRegra;
  const portas = document.querySelector('#filtros select[name=port]');
  estado.sessao.ports.forEach((rotulo, i) => portas.append(el('option', { value: i + 1 }, rotulo)));
  // Several boards (the central database): filter and count by board.
  if (estado.sessao.boards.length > 1) {
    for (const lista of document.querySelectorAll('select[name=board]'))
      for (const placa of estado.sessao.boards) lista.append(el('option', { value: placa }, placa));
    for (const e of document.querySelectorAll('.so-placas')) e.hidden = false;
  }

  document.getElementById('sair').onclick = async () => {
    try { await api('POST', '/api/logout'); } finally { location.href = '/login'; }
  };
  document.getElementById('filtros').onsubmit = (e) => { e.preventDefault(); estado.offset = 0; carregarChamadas(); };
  document.getElementById('anteriores').onclick = () => { estado.offset = Math.max(0, estado.offset - estado.limite); carregarChamadas(); };
  document.getElementById('proximas').onclick = () => { estado.offset += estado.limite; carregarChamadas(); };
  document.getElementById('novo-contato').onsubmit = async (e) => {
    e.preventDefault();
    const f = e.target.elements;
    try {
      await api('POST', '/api/contacts', { number: f.number.value, name: f.name.value });
      e.target.reset();
      carregarContatos();
    } catch (erro) { avisar(erro.message); }
  };
  document.getElementById('importar').onsubmit = importarContatos;
  document.getElementById('periodo').onsubmit = (e) => { e.preventDefault(); carregarRelatorios(); };
  document.getElementById('novo-usuario').onsubmit = gravarUsuario;
  document.getElementById('form-contato').onsubmit = gravarContato;
  document.getElementById('cancelar-contato').onclick = () => document.getElementById('dialogo-contato').close();
  window.addEventListener('hashchange', mostrarPagina);

  prepararNotificacoes();
  ouvirEventos(await carregarPortas());
  contarPerdidas();
  mostrarPagina();
}

iniciar().catch((erro) => avisar(erro.message));
