// The login form posts by itself; this only says why the last try was refused.
'use strict';
const motivos = {
  senha: 'Usuário ou senha errados.',
  limite: 'Tentativas demais. Espere um minuto e tente de novo.',
  ocupado: 'O servidor está ocupado. Tente de novo em um instante.',
};
const erro = new URLSearchParams(location.search).get('erro');
if (erro && motivos[erro]) {
  const aviso = document.getElementById('aviso');
  aviso.textContent = motivos[erro];
  aviso.hidden = false;
}
