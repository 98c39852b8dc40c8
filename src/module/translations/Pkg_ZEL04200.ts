<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="pt_BR">
<context>
    <name>adv::TfrmCtrlVendaAnt</name>
    <message>
        <source>Controle Venda Antecipada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Código</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gerar NF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filtrar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Qtde. Refeições</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nr. Lançamento</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Filtrar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Gerar NF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filial</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não há filial cadastrada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelar NF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancelar NF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filtro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirma exclusão?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filial deve ser informada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não há serviço cadastrado,</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço não cadastrado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço deve ser informado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data deve ser informada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quantidade deve ser informada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Venda antecipada já cadastrada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data informada não deve ser maior que a data de processamento.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data informada não deve ser menor que a data de processamento.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data informada fora do período permitido.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirma cancelamento da nota fiscal?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Efetuando cancelamento da nota fiscal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operação bloqueada. Nota fiscal já transmitida/aceita.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operação bloqueada. Nota fiscal já emitida/aprovada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operação bloqueada. Situação atual da nota fiscal não permite cancelamento.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelamento da nota fiscal concluído com sucesso.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As vendas foram recarregadas do servidor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As vendas não puderam ser recarregadas: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A nota fiscal %1 foi gerada, mas a gravação da venda falhou: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Carregando a lista de clientes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Carregando as vendas antecipadas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Carregando a lista de serviços</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Consultando o serviço</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gravando a venda antecipada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gerando a nota fiscal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Imprimir...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imprimir</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>data %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resposta inválida do servidor de aplicação.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nota fiscal %1 emitida.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nota fiscal %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nota fiscal %1 cancelada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Linha %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&amp;olar linhas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Colar linhas de uma planilha para o cliente atual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refeições do cliente: %1; sem nota fiscal: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A área de transferência não tem linhas a colar (serviço, data e quantidade, separados por tabulação ou ponto e vírgula).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A linha deve ter serviço, data e quantidade.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Linha %1: %2 — %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nenhuma das %1 linhas coladas pode ser gravada para %2:
%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>… e mais %1 linhas a gravar.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gravar %1 de %2 linhas coladas para %3? As outras %4 são recusadas.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 linhas gravadas.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Linhas recusadas:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A gravação parou: %1
Linhas gravadas: %2.
Linhas não gravadas: %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nenhuma</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gerar nota fiscal de %1 vendas?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a venda não está mais na tela.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a venda já tem nota fiscal (número %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (a gravação da venda falhou, veja a mensagem mostrada)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a geração foi interrompida (veja a mensagem mostrada).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nenhuma nota fiscal gerada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notas fiscais geradas: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vendas recusadas:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>adv::TfrmFiltroVendaAnt</name>
    <message>
        <source>Filtro Controle Venda Antecipada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome Fantasia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inicial</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Final</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cliente</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Todos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lista</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não há cliente cadastrado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domingo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Segunda</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terça</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quarta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quinta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sexta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sábado</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data inicial não pode ser maior que a data final.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cliente deve ser informado.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>adv::TfrmRelCtrlVendaAnt</name>
    <message>
        <source>Controle Venda Antecipada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Código</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filial</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inscrição</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Razão Social</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome Fantasia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Todos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lista</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pesquisar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cliente</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não há filial cadastrada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Período</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inicial</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Final</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não há cliente cadastrado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Não há serviço cadastrado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domingo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Segunda</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terça</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quarta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quinta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sexta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sábado</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data inicial não pode ser maior que a data final.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data deve ser informada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filial deve ser informada.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cliente deve ser informado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serviço deve ser informado.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Escolha do &amp;controle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A filial, o período e o cliente que o controle de venda antecipada mostra</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Salvar escolha...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Usar escolha salva...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xcluir escolha salva...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Salvar escolha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome da escolha:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Substituir a escolha &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usar escolha salva</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excluir escolha salva</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excluir a escolha &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>field</name>
    <message>
        <source>&apos;%1&apos; não é um número válido.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
